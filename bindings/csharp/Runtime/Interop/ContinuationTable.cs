using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace Vorl.Interop
{
    // The calls native code may still answer, each behind the GCHandle that
    // travels as its `user` pointer. A handle is freed exactly once: at the
    // call's final answer, or when the SDK exits and no answer can come any
    // more. A pointer that names no open call is ignored, never dereferenced.
    // Thread safe.
    internal sealed class ContinuationTable
    {
        private readonly object _lock = new object();
        private readonly HashSet<IntPtr> _open = new HashSet<IntPtr>();

        // Pins `call` for native code and gives the pointer to pass as `user`.
        public IntPtr Add(PendingCall call)
        {
            IntPtr user = GCHandle.ToIntPtr(GCHandle.Alloc(call));
            lock (_lock)
            {
                _open.Add(user);
            }
            return user;
        }

        // The call `user` names, its handle freed when `code` is its final
        // answer (`final`). Null when `user` names no open call.
        public PendingCall Take(IntPtr user, int code, out bool final)
        {
            final = false;
            lock (_lock)
            {
                if (!_open.Contains(user)) return null;
                GCHandle handle = GCHandle.FromIntPtr(user);
                PendingCall call = (PendingCall)handle.Target;
                final = call.IsFinal(code);
                if (final)
                {
                    _open.Remove(user);
                    handle.Free();
                }
                return call;
            }
        }

        // Frees the handle of a call native code never took (the native call
        // itself failed).
        public void Forget(IntPtr user)
        {
            lock (_lock)
            {
                if (_open.Remove(user)) GCHandle.FromIntPtr(user).Free();
            }
        }

        // Frees every open handle and gives their calls, which will never be
        // answered.
        public List<PendingCall> ReleaseAll()
        {
            List<PendingCall> calls = new List<PendingCall>();
            lock (_lock)
            {
                foreach (IntPtr user in _open)
                {
                    GCHandle handle = GCHandle.FromIntPtr(user);
                    calls.Add((PendingCall)handle.Target);
                    handle.Free();
                }
                _open.Clear();
            }
            return calls;
        }

        public int OpenCount
        {
            get
            {
                lock (_lock)
                {
                    return _open.Count;
                }
            }
        }
    }
}
