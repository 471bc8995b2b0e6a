namespace Vorl.Tests
{
    // One call of the game's code by the binding, with where it ran.
    internal sealed class Delivery
    {
        public string Source;
        public VorlResult Result;
        public VorlLogLevel Level;
        public string Line;
        public int Thread;
        // The game's call of the SDK it ran in: "Update", "Exit" or null.
        public string During;
    }
}
