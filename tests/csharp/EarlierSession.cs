using System;
using System.Json;
using System.Threading.Tasks;

namespace Vorl.Tests
{
    // An earlier run of the game, as its own process: it logs in and buys
    // gems_60 while the server does not confirm the payment, so the purchase
    // ends "unconfirmed"; then it exits. Prints the order's id on a line of
    // its own, after OrderLinePrefix.
    internal static class EarlierSession
    {
        public const string ExtInfo = "earlier-session";
        public const string OrderLinePrefix = "earlier order: ";

        public static int Play()
        {
            GameLoop game = new GameLoop();
            VorlResult init = Await(game, VorlSdk.InitAsync(GameEnvironment.AppId, GameEnvironment.AppKey,
                                                            GameEnvironment.EosIds()));
            VorlResult login = init.IsOk ? Await(game, VorlSdk.LoginAsync()) : init;
            if (!login.IsOk) return Fail("Init and Login: " + login);
            VorlResult paid = Await(game, VorlSdk.CallPayAsync("gems_60", ExtInfo));
            JsonValue data = JsonValue.Parse(paid.Data);
            if ((string)data["outcome"] != VorlPurchaseOutcome.Unconfirmed)
                return Fail("the purchase was to end unconfirmed: " + paid);
            game.Exit();
            Console.WriteLine(OrderLinePrefix + (string)data["orderId"]);
            return 0;
        }

        private static VorlResult Await(GameLoop game, Task<VorlResult> task)
        {
            if (!game.UpdateUntil(() => task.IsCompleted)) return new VorlResult(0, "no answer", "");
            return task.Result;
        }

        private static int Fail(string what)
        {
            Console.Error.WriteLine("earlier session: " + what);
            return 1;
        }
    }
}
