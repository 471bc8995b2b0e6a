using System;
using System.Diagnostics;
using System.IO;
using System.Json;
using System.Net;
using System.Net.Security;
using System.Security.Cryptography.X509Certificates;
using System.Text;

namespace Vorl.Tests
{
    // vorl-sandbox on a free loopback port with a state folder of its own,
    // and its /_sandbox endpoints, reached over TLS trusting only its CA.
    internal sealed class Sandbox : IDisposable
    {
        private readonly Process _process;
        private readonly X509Certificate2 _ca;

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
            _ca = new X509Certificate2(CaFile);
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
            try
            {
                if (!_process.HasExited) _process.Kill();
                _process.WaitForExit();
            }
            finally
            {
                _process.Dispose();
            }
        }

        private JsonValue Exchange(string method, string path, string body)
        {
            HttpWebRequest request = (HttpWebRequest)WebRequest.Create(BaseUrl + path);
            request.Method = method;
            request.Proxy = null;
            request.ServerCertificateValidationCallback = TrustsOnlyTheSandbox;
            if (body != null)
            {
                byte[] bytes = Encoding.UTF8.GetBytes(body);
                request.ContentType = "application/json";
                request.ContentLength = bytes.Length;
                using (Stream stream = request.GetRequestStream())
                    stream.Write(bytes, 0, bytes.Length);
            }
            using (WebResponse response = request.GetResponse())
            using (StreamReader reader = new StreamReader(response.GetResponseStream(), Encoding.UTF8))
                return JsonValue.Parse(reader.ReadToEnd());
        }

        // The chain must end at the sandbox's own CA; nothing else is trusted.
        private bool TrustsOnlyTheSandbox(object sender, X509Certificate certificate, X509Chain chain,
                                          SslPolicyErrors errors)
        {
            if ((errors & ~SslPolicyErrors.RemoteCertificateChainErrors) != SslPolicyErrors.None) return false;
            using (X509Chain own = new X509Chain())
            {
                own.ChainPolicy.RevocationMode = X509RevocationMode.NoCheck;
                own.ChainPolicy.VerificationFlags = X509VerificationFlags.AllowUnknownCertificateAuthority;
                own.ChainPolicy.ExtraStore.Add(_ca);
                if (!own.Build(new X509Certificate2(certificate))) return false;
                X509ChainElement root = own.ChainElements[own.ChainElements.Count - 1];
                return root.Certificate.Thumbprint == _ca.Thumbprint;
            }
        }
    }
}
