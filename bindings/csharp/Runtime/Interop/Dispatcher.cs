using System;
using System.Collections.Generic;

namespace Vorl.Interop
{
    // Between native code and the game. Native code calls only the three
    // static functions below, and they only copy what they are given into
    // queues; the game's code runs later, inside VorlSdk.Update (or Exit),
    // on the thread that calls it. Nothing thrown ever unwinds into native
    // code.
    internal static class Dispatcher
    {
        // The most log lines that wait for the game's Update; past it the
        // newest are dropped and counted.
        private const int MaxLogLines = 1000;

        private static readonly object s_lock = new object();
        private static readonly Queue<NativeAnswer> s_answers = new Queue<NativeAnswer>();
        private static readonly Queue<LogLine> s_logLines = new Queue<LogLine>();
        private static int s_droppedLogLines;
        // Bumped by Exit: answers taken before it are not delivered after it.
        private static int s_generation;
        private static Action<VorlResult> s_purchaseListener;
        private static Action<VorlLogLevel, string> s_logHandler;

        public static readonly ContinuationTable Calls = new ContinuationTable();

        // Held here for the life of the process: native code keeps these
        // function pointers, and a collected delegate would crash it.
        public static readonly NativeMethods.ResultCallback ResultFunction = OnResult;
        public static readonly NativeMethods.ResultCallback PurchaseFunction = OnPurchase;
        public static readonly NativeMethods.LogCallback LogFunction = OnLog;

        public static Action<VorlResult> PurchaseListener
        {
            get { lock (s_lock) return s_purchaseListener; }
            set { lock (s_lock) s_purchaseListener = value; }
        }

        public static Action<VorlLogLevel, string> LogHandler
        {
            get { lock (s_lock) return s_logHandler; }
            set { lock (s_lock) s_logHandler = value; }
        }

        [MonoPInvokeCallback(typeof(NativeMethods.ResultCallback))]
        private static void OnResult(int code, IntPtr message, IntPtr data, IntPtr user)
        {
            try
            {
                Enqueue(new NativeAnswer(false, user, code, Utf8.FromNative(message),
                                         Utf8.FromNative(data)));
            }
            catch (Exception)
            {
                // Out of memory at most; the answer is lost, the game goes on.
            }
        }

        [MonoPInvokeCallback(typeof(NativeMethods.ResultCallback))]
        private static void OnPurchase(int code, IntPtr message, IntPtr data, IntPtr user)
        {
            try
            {
                Enqueue(new NativeAnswer(true, user, code, Utf8.FromNative(message),
                                         Utf8.FromNative(data)));
            }
            catch (Exception)
            {
            }
        }

        [MonoPInvokeCallback(typeof(NativeMethods.LogCallback))]
        private static void OnLog(int level, IntPtr line, IntPtr user)
        {
            try
            {
                Log((VorlLogLevel)level, Utf8.FromNative(line));
            }
            catch (Exception)
            {
            }
        }

        private static void Enqueue(NativeAnswer answer)
        {
            lock (s_lock)
            {
                s_answers.Enqueue(answer);
            }
        }

        // Queues a line for the game's log handler (any thread).
        public static void Log(VorlLogLevel level, string text)
        {
            lock (s_lock)
            {
                if (s_logLines.Count >= MaxLogLines)
                {
                    ++s_droppedLogLines;
                    return;
                }
                s_logLines.Enqueue(new LogLine(level, text));
            }
        }

        // Runs the game's code for every answer and log line queued so far,
        // in arrival order, on the calling thread. A callback that throws is
        // logged and the next one runs; a callback that calls VorlSdk.Exit
        // ends the delivery.
        public static void Deliver()
        {
            NativeAnswer[] batch;
            int generation;
            lock (s_lock)
            {
                batch = s_answers.ToArray();
                s_answers.Clear();
                generation = s_generation;
            }
            foreach (NativeAnswer answer in batch)
            {
                lock (s_lock)
                {
                    if (generation != s_generation) break;
                }
                DeliverOne(answer);
            }
            DeliverLog();
        }

        // After the native exit: queued answers are dropped, every open call
        // is released (its task cancelled), and the log handler gets what
        // the exit logged.
        public static void AfterExit()
        {
            lock (s_lock)
            {
                s_answers.Clear();
                ++s_generation;
            }
            foreach (PendingCall call in Calls.ReleaseAll())
            {
                try
                {
                    call.Abandon();
                }
                catch (Exception e)
                {
                    Log(VorlLogLevel.Error, "vorlsdk: a task continuation threw " + e);
                }
            }
            DeliverLog();
        }

        private static void DeliverOne(NativeAnswer answer)
        {
            try
            {
                if (answer.ForListener)
                {
                    Action<VorlResult> listener = PurchaseListener;
                    if (listener != null) listener(answer.Result);
                    return;
                }
                bool final;
                PendingCall call = Calls.Take(answer.User, answer.Result.Code, out final);
                if (call != null) call.Deliver(answer.Result, final);
            }
            catch (Exception e)
            {
                Log(VorlLogLevel.Error, "vorlsdk: the game's callback for " + answer.Result.Code +
                                            " " + answer.Result.Message + " threw " + e);
            }
        }

        private static void DeliverLog()
        {
            LogLine[] batch;
            int dropped;
            Action<VorlLogLevel, string> handler;
            lock (s_lock)
            {
                if (s_logLines.Count == 0 && s_droppedLogLines == 0) return;
                batch = s_logLines.ToArray();
                s_logLines.Clear();
                dropped = s_droppedLogLines;
                s_droppedLogLines = 0;
                handler = s_logHandler;
            }
            foreach (LogLine line in batch)
                WriteLog(handler, line.Level, line.Text);
            if (dropped > 0)
            {
                WriteLog(handler, VorlLogLevel.Warning,
                         "vorlsdk: " + dropped + " log lines dropped while VorlSdk.Update was not called");
            }
        }

        private static void WriteLog(Action<VorlLogLevel, string> handler, VorlLogLevel level,
                                     string text)
        {
            if (handler == null)
            {
                Console.Error.WriteLine(level + ": " + text);
                return;
            }
            try
            {
                handler(level, text);
            }
            catch (Exception e)
            {
                // The log itself failed: standard error is all that is left.
                Console.Error.WriteLine("vorlsdk: the log handler threw " + e);
            }
        }
    }
}
