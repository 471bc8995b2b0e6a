using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Vorl.Interop
{
    // Texts cross the native boundary as NUL-terminated UTF-8 in both
    // directions. Marshalled by hand: the runtime's own string marshalling is
    // the ANSI code page on Windows, which breaks every name outside it.
    internal static class Utf8
    {
        // A NUL-terminated UTF-8 copy of `text`, or null (read as "" by the
        // C layer). Unpaired surrogates become U+FFFD.
        public static byte[] ToNative(string text)
        {
            if (text == null) return null;
            int length = Encoding.UTF8.GetByteCount(text);
            byte[] bytes = new byte[length + 1];
            Encoding.UTF8.GetBytes(text, 0, text.Length, bytes, 0);
            return bytes;
        }

        // The text at `pointer`, valid only during the native call that
        // handed it over, copied now. Null pointer: "". Malformed UTF-8
        // becomes U+FFFD rather than failing.
        public static string FromNative(IntPtr pointer)
        {
            if (pointer == IntPtr.Zero) return string.Empty;
            int length = 0;
            while (Marshal.ReadByte(pointer, length) != 0) ++length;
            if (length == 0) return string.Empty;
            byte[] bytes = new byte[length];
            Marshal.Copy(pointer, bytes, 0, length);
            return Encoding.UTF8.GetString(bytes);
        }

        // An unmanaged NUL-terminated copy for a structure field; the caller
        // frees it with Marshal.FreeHGlobal. Null stays IntPtr.Zero.
        public static IntPtr AllocNative(string text)
        {
            byte[] bytes = ToNative(text);
            if (bytes == null) return IntPtr.Zero;
            IntPtr copy = Marshal.AllocHGlobal(bytes.Length);
            Marshal.Copy(bytes, 0, copy, bytes.Length);
            return copy;
        }
    }
}
