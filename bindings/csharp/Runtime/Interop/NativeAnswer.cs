using System;

namespace Vorl.Interop
{
    // One answer as native code handed it over, its texts already copied:
    // to a call (`User` names it) or to the purchase listener.
    internal struct NativeAnswer
    {
        public NativeAnswer(bool forListener, IntPtr user, int code, string message, string data)
        {
            ForListener = forListener;
            User = user;
            Result = new VorlResult(code, message, data);
        }

        public readonly bool ForListener;
        public readonly IntPtr User;
        public readonly VorlResult Result;
    }
}
