using System;
using System.Collections.Generic;
using System.Linq;
using System.Threading;

namespace Vorl.Tests
{
    // The game's side: a frame loop that calls VorlSdk.Update, and callbacks
    // that record what they got, on which thread, and inside which call of the
    // game's (Update, Exit) if any.
    // Waits are on a condition, frame by frame, for a bounded number of frames.
    internal sealed class GameLoop
    {
        // About a minute of frames: far more than any answer needs.
        private const int MaxFrames = 3600;

        private readonly object _lock = new object();
        private readonly List<Delivery> _deliveries = new List<Delivery>();
        private string _during;

        public GameLoop()
        {
            GameThread = Thread.CurrentThread.ManagedThreadId;
        }

        public int GameThread { get; private set; }

        // "Update" or "Exit" while the game is in that call of the SDK, else null.
        public string During
        {
            get { lock (_lock) return _during; }
        }

        // A callback that records every answer under `source`.
        public Action<VorlResult> Recorder(string source)
        {
            return result => Add(new Delivery { Source = source, Result = result });
        }

        public void OnLog(VorlLogLevel level, string line)
        {
            Add(new Delivery { Source = "log", Level = level, Line = line });
        }

        public List<Delivery> All()
        {
            lock (_lock) return new List<Delivery>(_deliveries);
        }

        public List<Delivery> From(string source)
        {
            return All().Where(d => d.Source == source).ToList();
        }

        // One frame: Update, then the rest of a 60 Hz frame.
        public void Frame()
        {
            Call("Update", VorlSdk.Update);
            Thread.Sleep(16);
        }

        public void Exit()
        {
            Call("Exit", VorlSdk.Exit);
        }

        // Frames until `condition` holds; false when it never did.
        public bool UpdateUntil(Func<bool> condition)
        {
            for (int frame = 0; frame < MaxFrames && !condition(); ++frame)
                Frame();
            return condition();
        }

        public bool UpdateUntilAnswered(string source)
        {
            return UpdateUntil(() => From(source).Count > 0);
        }

        private void Call(string name, Action call)
        {
            lock (_lock) _during = name;
            try
            {
                call();
            }
            finally
            {
                lock (_lock) _during = null;
            }
        }

        private void Add(Delivery delivery)
        {
            delivery.Thread = Thread.CurrentThread.ManagedThreadId;
            lock (_lock)
            {
                delivery.During = _during;
                _deliveries.Add(delivery);
            }
        }
    }
}
