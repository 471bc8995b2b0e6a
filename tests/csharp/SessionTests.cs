using System;
using System.Linq;
using System.Threading.Tasks;
using NUnit.Framework;

namespace Vorl.Tests
{
    // The game's code and the binding: task forms and callbacks that throw,
    // in one initialised session of the SDK (a process of its own).
    [TestFixture]
    public sealed class SessionTests
    {
        private GameEnvironment _env;
        private GameLoop _game;

        [TestFixtureSetUp]
        public void InitTheSdk()
        {
            _env = new GameEnvironment();
            _game = new GameLoop();
            VorlSdk.SetLogHandler(_game.OnLog);
            VorlSdk.Init(GameEnvironment.AppId, GameEnvironment.AppKey, GameEnvironment.EosIds(),
                         _game.Recorder("init"));
            Assert.IsTrue(_game.UpdateUntilAnswered("init"));
            Assert.AreEqual(VorlCode.Ok, _game.From("init")[0].Result.Code);
        }

        [TestFixtureTearDown]
        public void ExitTheSdk()
        {
            _game.Exit();
            if (_env != null) _env.Dispose();
        }

        // Login's answer comes from an SDK worker thread (the server's reply);
        // its task still completes inside Update, on the game's thread.
        [Test]
        public void ATaskCompletesInsideUpdateOnTheGameThread()
        {
            Task<VorlResult> login = VorlSdk.LoginAsync();
            string completedDuring = null;
            int completedOn = 0;
            login.ContinueWith(t =>
            {
                completedDuring = _game.During;
                completedOn = System.Threading.Thread.CurrentThread.ManagedThreadId;
            }, TaskContinuationOptions.ExecuteSynchronously);
            Assert.IsFalse(login.IsCompleted, "the answer waits for Update");

            Assert.IsTrue(_game.UpdateUntil(() => login.IsCompleted));
            Assert.AreEqual(VorlCode.Ok, login.Result.Code, login.Result.ToString());
            Assert.AreEqual("Update", completedDuring);
            Assert.AreEqual(_game.GameThread, completedOn);
        }

        // The exception is caught before it reaches native code, logged
        // through the log handler, and the next answer is delivered as usual.
        [Test]
        public void AThrowingCallbackIsLoggedAndTheGameGoesOn()
        {
            VorlSdk.QueryProducts(r => { throw new InvalidOperationException("the game's own bug"); });
            VorlSdk.QueryProducts(_game.Recorder("after-throw"));

            Assert.IsTrue(_game.UpdateUntilAnswered("after-throw"));
            Assert.AreEqual(VorlCode.Ok, _game.From("after-throw")[0].Result.Code);
            Delivery logged = _game.From("log").FirstOrDefault(d => d.Line.Contains("the game's own bug"));
            Assert.IsNotNull(logged, "the exception is logged");
            Assert.AreEqual(VorlLogLevel.Error, logged.Level);
            StringAssert.Contains("InvalidOperationException", logged.Line);
            Assert.AreEqual("Update", logged.During);
            Assert.AreEqual(_game.GameThread, logged.Thread);
        }
    }
}
