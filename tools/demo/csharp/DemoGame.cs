using System;
using System.Collections.Generic;
using System.Json;
using System.Threading;

namespace Vorl.Demo
{
    // The C# game of `vorl-demo --csharp`: the C++ demo game's flow through
    // the C# binding, under Mono. The launcher starts it with the launch
    // arguments and environment a launcher gives; VorlSdk.Update runs about
    // 60 times a second, as a MonoBehaviour's Update would. Exits 0 when
    // every step answered as expected.
    //
    // usage: mono VorlDemo.exe --play --app-id ID --app-key KEY [--product ID]
    //                          [--cancel] [--offline] [--colour] [-LAUNCH-ARGUMENT...]
    internal static class DemoGame
    {
        // A code a step expects, and optionally a check of the data.
        private struct Expect
        {
            public int Code;
            public Func<VorlResult, bool> Check;
        }

        private static readonly List<VorlResult> s_answers = new List<VorlResult>();
        private static readonly List<string> s_where = new List<string>();
        private static int s_gameThread;
        private static bool s_insideUpdate;
        private static Transcript s_transcript;
        private static int s_step;
        private static bool s_allExpected = true;

        private static int Main(string[] args)
        {
            string product = "gems_60", appId = null, appKey = null;
            bool play = false, cancel = false, offline = false, colour = false;
            for (int i = 0; i < args.Length; ++i)
            {
                string arg = args[i];
                Func<string> value = () => i + 1 < args.Length ? args[++i] : string.Empty;
                if (arg == "--play") play = true;
                else if (arg == "--product") product = value();
                else if (arg == "--app-id") appId = value();
                else if (arg == "--app-key") appKey = value();
                else if (arg == "--cancel") cancel = true;
                else if (arg == "--offline") offline = true;
                else if (arg == "--colour") colour = true;
                else if (arg.StartsWith("--", StringComparison.Ordinal) || !arg.StartsWith("-", StringComparison.Ordinal))
                    play = false;  // unknown: the usage below
                // else a launch argument for the SDK, which reads the command line itself
            }
            if (!play || appId == null || appKey == null)
            {
                Console.Error.WriteLine("VorlDemo.exe is started by `vorl-demo --csharp` (./run demo --csharp)");
                return 2;
            }
            s_transcript = new Transcript(colour);
            return Play(product, appId, appKey, cancel, offline);
        }

        private static int Play(string product, string appId, string appKey, bool cancel, bool offline)
        {
            s_gameThread = Thread.CurrentThread.ManagedThreadId;
            bool online = !offline;
            s_transcript.Heading("the game (C#, through the binding under Mono" +
                                 (offline ? ", the publisher's server out of reach)" : ")"));
            s_transcript.Note("vorlsdk " + VorlSdk.Version);
            VorlSdk.SetPurchaseListener(r =>
            {
                s_transcript.Note("purchase listener, on " + Where() + ": " + r);
            });

            Step("VorlSdk.Init(\"" + appId + "\", key): fetches the server configuration, starts EOS",
                 () => VorlSdk.Init(appId, appKey, Record),
                 online ? new[] { Code(VorlCode.Ok) } : new[] { Code(VorlCode.Transport), Code(VorlCode.EpicInit) });
            if (offline)
                s_transcript.Note("offline, Init answers twice: the failed configuration request, then " +
                                  "-402 because EOS lacks its product settings");

            Step("VorlSdk.Login(): the Epic login (exchange code from -AUTH_PASSWORD=), then the " +
                 "publisher's account login",
                 () => VorlSdk.Login(Record), new[] { Code(online ? VorlCode.Ok : VorlCode.NotInit) });

            Step("SetServerId, SetGameUserId, SetNickname, SetLevel: who is playing", () =>
            {
                VorlSdk.SetServerId("demo-server-1");
                VorlSdk.SetGameUserId("demo-player-42");
                VorlSdk.SetNickname("Demo Player");
                VorlSdk.SetLevel(7);
            }, new Expect[0]);

            Step("VorlSdk.QueryProducts(): the catalogue sold through Epic", () => VorlSdk.QueryProducts(Record),
                 new[] { Code(online ? VorlCode.Ok : VorlCode.Transport) });
            bool known = online && Lists(Last(), product);
            if (online && !known) s_transcript.Note(product + " is not in the catalogue");

            string outcome = cancel ? VorlPurchaseOutcome.Cancelled : VorlPurchaseOutcome.Paid;
            Expect pay;
            if (!online) pay = Code(VorlCode.NotInit);
            else if (!known) pay = Code(VorlCode.NotFoundProduct);
            else pay = new Expect { Code = VorlCode.Ok, Check = r => Member(r, "outcome") == outcome };
            Step("VorlSdk.CallPay(\"" + product + "\", \"demo-order\"): server order, Epic checkout" +
                 (cancel ? " (the player closes the store)" : "") + ", payment report",
                 () => VorlSdk.CallPay(product, "demo-order", Record), new[] { pay });
            VorlResult paid = Last();

            Step("VorlSdk.PostEvent(\"level_up\", {\"stage\":3}, 1.0): a tracking event",
                 () => VorlSdk.PostEvent("level_up", "{\"stage\":3}", 1.0), new Expect[0]);
            // The redeem of the bought entitlement and the event's delivery
            // finish in the background while the game goes on.
            for (int frame = 0; frame < 90; ++frame)
                Frame();

            Step("VorlSdk.Exit(): EOS shut down, workers stopped", VorlSdk.Exit, new Expect[0]);

            s_transcript.Heading("what the game got");
            if (online && known && paid != null && Member(paid, "outcome") != null)
            {
                s_transcript.Note((Member(paid, "outcome") == VorlPurchaseOutcome.Paid ? "bought " : "not bought: ") +
                                  Member(paid, "productId") + ", order " + Member(paid, "orderId") + ", outcome " +
                                  Member(paid, "outcome"));
            }
            else
            {
                s_transcript.Note("nothing bought");
            }
            if (s_allExpected)
            {
                s_transcript.Good("every step answered as expected");
                return 0;
            }
            s_transcript.Problem("a step did not answer as expected");
            return 1;
        }

        private static Expect Code(int code)
        {
            return new Expect { Code = code };
        }

        private static void Record(VorlResult result)
        {
            s_answers.Add(result);
            s_where.Add(Where());
        }

        private static string Where()
        {
            if (Thread.CurrentThread.ManagedThreadId != s_gameThread) return "another thread";
            return s_insideUpdate ? "the game thread, inside VorlSdk.Update" : "the game thread, outside VorlSdk.Update";
        }

        private static void Frame()
        {
            s_insideUpdate = true;
            VorlSdk.Update();
            s_insideUpdate = false;
            Thread.Sleep(16);
        }

        // Runs `call`, updates until as many answers as expected came (or
        // about 20 s passed), and prints each answer against what was expected.
        private static void Step(string title, Action call, Expect[] expected)
        {
            s_transcript.Step(++s_step, title);
            int before = s_answers.Count;
            call();
            for (int frame = 0; frame < 1250 && s_answers.Count < before + expected.Length; ++frame)
                Frame();
            for (int i = before; i < s_answers.Count; ++i)
            {
                int n = i - before;
                bool ok = n < expected.Length && s_answers[i].Code == expected[n].Code &&
                          (expected[n].Check == null || expected[n].Check(s_answers[i])) &&
                          s_where[i] == "the game thread, inside VorlSdk.Update";
                s_allExpected &= ok;
                s_transcript.Callback(i + 1, s_where[i], s_answers[i], ok);
            }
            if (s_answers.Count - before < expected.Length)
            {
                s_allExpected = false;
                s_transcript.Problem("expected " + expected.Length + " callback(s), got " + (s_answers.Count - before));
            }
            if (expected.Length == 0) s_transcript.Note("no callback: this call reports nothing");
        }

        private static VorlResult Last()
        {
            return s_answers.Count == 0 ? null : s_answers[s_answers.Count - 1];
        }

        // A text member of the result's JSON data, or null.
        private static string Member(VorlResult result, string name)
        {
            try
            {
                JsonObject data = JsonValue.Parse(result.Data) as JsonObject;
                JsonValue value;
                if (data == null || !data.TryGetValue(name, out value) || value == null) return null;
                return value.JsonType == JsonType.String ? (string)value : value.ToString();
            }
            catch (ArgumentException)
            {
                return null;
            }
            catch (FormatException)
            {
                return null;
            }
        }

        private static bool Lists(VorlResult result, string product)
        {
            try
            {
                JsonArray list = JsonValue.Parse(result.Data)["productList"] as JsonArray;
                if (list == null) return false;
                foreach (JsonValue entry in list)
                {
                    if ((string)entry["productId"] == product) return true;
                }
                return false;
            }
            catch (Exception)
            {
                return false;
            }
        }
    }
}
