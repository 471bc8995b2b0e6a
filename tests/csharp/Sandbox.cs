using System;
using System.Diagnostics;
using System.IO;
using System.Json;
using System.Text;

namespace Vorl.Tests
{
    // vorl-sandbox on a free loopback port with a state folder of its own,
    // and its /_sandbox endpoints, reached over TLS trusting only its CA.
    // Disposing it twice is harmless.
    internal sealed class Sandbox : IDisposable
    {
        private readonly Process _process;
        private bool _disposed;

        public Sandbox(string program, string stateDir)
        {
            ProcessStartInfo start = new ProcessStartInfo(program, "--port 0 --state-dir \"" + stateDir + "\"")
            {
                UseShellExecute = false,
                RedirectStandardOutput = true,
            };
            _process = Process.Start(start);
            string line = _process.StandardOutput.ReadLine() ?? string.Empty;
            const string prefix = "listening ";
            if (!line.StartsWith(prefix, StringComparison.Ordinal))
            {
                Dispose();
                throw new InvalidOperationException("vorl-sandbox did not start: " + line);
            }
            BaseUrl = line.Substring(prefix.Length).Trim();
            CaFile = Path.Combine(stateDir, "ca.pem");
            // A test that fails half-way still leaves no sandbox behind.
            AppDomain.CurrentDomain.ProcessExit += (sender, args) => Dispose();
        }

        public string BaseUrl { get; private set; }
        public string CaFile { get; private set; }

        public JsonValue Get(string path)
        {
            return Exchange("GET", path, null);
        }

        public JsonValue Post(string path, string body)
        {
            return Exchange("POST", path, body);
        }

        public void Dispose()
        {
            lock (_process)
            {
                if (_disposed) return;
                _disposed = true;
                if (!_process.HasExited) _process.Kill();
                _process.WaitForExit();
            }
        }

        // Through curl: Mono's TLS cannot read the sandbox's EC certificates.
        private JsonValue Exchange(string method, string path, string body)
        {
            ProcessStartInfo start = new ProcessStartInfo("curl",
                "--silent --show-error --fail --noproxy * --max-time 30 --cacert \"" + CaFile + "\" -X " + method +
                (body != null ? " -H \"Content-Type: application/json\" --data-binary @-" : "") + " \"" +
                BaseUrl + path + "\"")
            {
                UseShellExecute = false,
                RedirectStandardInput = true,
                RedirectStandardOutput = true,
                RedirectStandardError = true,
                StandardOutputEncoding = Encoding.UTF8,
            };
            using (Process curl = Process.Start(start))
            {
                if (body != null)
                {
                    byte[] bytes = Encoding.UTF8.GetBytes(body);
                    curl.StandardInput.BaseStream.Write(bytes, 0, bytes.Length);
                }
                curl.StandardInput.Close();
                string reply = curl.StandardOutput.ReadToEnd();
                string error = curl.StandardError.ReadToEnd();
                curl.WaitForExit();
                if (curl.ExitCode != 0)
                    throw new InvalidOperationException(method + " " + path + ": curl " + curl.ExitCode + " " + error);
                return JsonValue.Parse(reply);
            }
        }
    }
}
