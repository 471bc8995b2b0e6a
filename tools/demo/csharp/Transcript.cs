using System;
using System.IO;

namespace Vorl.Demo
{
    // The game's transcript, in the C++ demo's format: steps, callbacks with
    // where they ran, notes. Written to standard error, which the launcher
    // passes on; colour only when the launcher asks for it.
    internal sealed class Transcript
    {
        private readonly TextWriter _out = Console.Error;
        private readonly bool _colour;

        public Transcript(bool colour)
        {
            _colour = colour;
        }

        public void Heading(string text)
        {
            Line("\n" + Paint("\x1b[1m", "== " + text));
        }

        public void Step(int number, string text)
        {
            Line(Paint("\x1b[36m", "[" + number + "] ") + text);
        }

        public void Note(string text)
        {
            Line(Paint("\x1b[2m", "    " + text));
        }

        public void Callback(int number, string where, VorlResult result, bool expected)
        {
            string line = "    <- callback #" + number + " on " + where + ": " +
                          Paint(expected ? "\x1b[32m" : "\x1b[31m", result.Code.ToString()) + " \"" +
                          result.Message + "\"";
            if (result.Data.Length > 0) line += Paint("\x1b[2m", "\n       " + result.Data);
            if (!expected) line += "  " + Paint("\x1b[31m", "(not what this step expects)");
            Line(line);
        }

        public void Problem(string text)
        {
            Line(Paint("\x1b[31m", "!! " + text));
        }

        public void Good(string text)
        {
            Line(Paint("\x1b[32m", text));
        }

        private string Paint(string colour, string text)
        {
            return _colour ? colour + text + "\x1b[0m" : text;
        }

        private void Line(string text)
        {
            _out.WriteLine(text);
            _out.Flush();
        }
    }
}
