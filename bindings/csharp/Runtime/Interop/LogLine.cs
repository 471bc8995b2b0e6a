namespace Vorl.Interop
{
    // One line for the game's log handler.
    internal struct LogLine
    {
        public LogLine(VorlLogLevel level, string text)
        {
            Level = level;
            Text = text;
        }

        public readonly VorlLogLevel Level;
        public readonly string Text;
    }
}
