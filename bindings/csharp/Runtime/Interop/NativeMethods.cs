using System;
using System.Runtime.InteropServices;

namespace Vorl.Interop
{
    // The C layer (vorlsdk_c.h) as it is, one declaration per function.
    // "vorlsdk" finds vorlsdk.dll on Windows and libvorlsdk.so on Linux; the
    // C layer's calling convention is cdecl on every platform. Texts are
    // NUL-terminated UTF-8 byte arrays (Utf8.ToNative), never strings.
    internal static class NativeMethods
    {
        private const string Library = "vorlsdk";

        public const int DispatchOnUpdate = 1;

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate void ResultCallback(int code, IntPtr message, IntPtr data, IntPtr user);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate void LogCallback(int level, IntPtr line, IntPtr user);

        // vorl_game_info: seven UTF-8 texts, each NULL or "" for "complete it
        // during init".
        [StructLayout(LayoutKind.Sequential)]
        public struct GameInfo
        {
            public IntPtr ProductName;
            public IntPtr ProductVersion;
            public IntPtr ProductId;
            public IntPtr ClientId;
            public IntPtr ClientSecret;
            public IntPtr SandboxId;
            public IntPtr DeploymentId;
        }

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr vorl_version();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int vorl_set_dispatch(int mode);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int vorl_set_dev_server(byte[] baseUrl, byte[] caFile);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void vorl_init_with_game_info(byte[] appId, byte[] appKey,
                                                           ref GameInfo info, ResultCallback cb,
                                                           IntPtr user);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void vorl_login(ResultCallback cb, IntPtr user);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void vorl_query_products(ResultCallback cb, IntPtr user);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void vorl_call_pay_ex(byte[] productId, byte[] extInfo,
                                                   ResultCallback cb, IntPtr user);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void vorl_set_purchase_listener(ResultCallback cb, IntPtr user);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int vorl_is_initialized();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int vorl_is_logged_in();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void vorl_set_log_callback(LogCallback cb, IntPtr user);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int vorl_set_log_level(int level);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void vorl_post_event(byte[] name, byte[] paramsJson, double value);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void vorl_set_server_id(byte[] id);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void vorl_set_game_user_id(byte[] id);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void vorl_set_nickname(byte[] name);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void vorl_set_level(int level);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void vorl_update();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void vorl_exit();
    }
}
