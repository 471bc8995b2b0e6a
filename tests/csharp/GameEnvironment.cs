using System;
using System.IO;

namespace Vorl.Tests
{
    // What a launcher and a developer's set-up give the game: a sandbox, a
    // copy of the EOS simulator's example world, and the environment that
    // points the SDK at both, set in this process before the SDK's library
    // loads and inherited by the games it starts. The exchange code of the
    // world's player is on the command line (-AUTH_PASSWORD=), as a
    // launcher passes it.
    internal sealed class GameEnvironment : IDisposable
    {
        public const string AppId = "10001";
        public const string AppKey = "sandbox-app-key-10001";
        public const string PayResultPath = "/sdkapi/v9/pay/pay_result.do";

        public GameEnvironment()
        {
            Scratch = Path.Combine(Path.GetTempPath(), "vorl-csharp-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(Scratch);
            string program = TestProgram.SandboxProgram;
            Sandbox = new Sandbox(program, Path.Combine(Scratch, "state"));
            string world = Path.Combine(Scratch, "eos-world.json");
            File.Copy(Path.Combine(Path.GetDirectoryName(program), "eos-world.example.json"), world);
            string game = Path.Combine(Scratch, "game");
            Directory.CreateDirectory(game);
            Environment.SetEnvironmentVariable("VORL_SDK_API_BASE", Sandbox.BaseUrl);
            Environment.SetEnvironmentVariable("VORL_SDK_CA_FILE", Sandbox.CaFile);
            Environment.SetEnvironmentVariable("VORL_EOS_SIM_STATE", world);
            Environment.SetEnvironmentVariable("XDG_DATA_HOME", Path.Combine(Scratch, "data"));
            Environment.SetEnvironmentVariable("HOME", Scratch);
            // The SDK's log file is made in the working folder.
            Directory.SetCurrentDirectory(game);
        }

        public string Scratch { get; private set; }
        public Sandbox Sandbox { get; private set; }

        // The EOS ids a launcher would pass; the game hands them over itself.
        public static VorlGameInfo EosIds()
        {
            return new VorlGameInfo { SandboxId = "sandbox-sim", DeploymentId = "deployment-sim" };
        }

        public void Dispose()
        {
            Sandbox.Dispose();
            Directory.SetCurrentDirectory(Path.GetTempPath());
            try
            {
                Directory.Delete(Scratch, true);
            }
            catch (IOException)
            {
                // A file still open is left to the system's temporary folder.
            }
        }
    }
}
