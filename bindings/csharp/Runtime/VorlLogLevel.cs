namespace Vorl
{
    // How much the SDK logs; each level includes the ones before it.
    public enum VorlLogLevel
    {
        Off = 0,
        Error = 1,
        Warning = 2,
        Info = 3,
        Debug = 4
    }
}
