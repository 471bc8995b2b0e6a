namespace Vorl
{
    // The EOS settings a game may hand over itself; a field left null or ""
    // is completed during Init (from the launch arguments or the server).
    public sealed class VorlGameInfo
    {
        public string ProductName;
        public string ProductVersion;
        public string ProductId;
        public string ClientId;
        public string ClientSecret;
        public string SandboxId;
        public string DeploymentId;
    }
}
