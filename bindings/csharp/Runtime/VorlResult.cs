namespace Vorl
{
    // One answer of the SDK: the code (a VorlCode or the server's own), its
    // message, and the data (JSON where the call says so, else often empty).
    public sealed class VorlResult
    {
        public VorlResult(int code, string message, string data)
        {
            Code = code;
            Message = message ?? string.Empty;
            Data = data ?? string.Empty;
        }

        public int Code { get; private set; }
        public string Message { get; private set; }
        public string Data { get; private set; }

        public bool IsOk
        {
            get { return Code == VorlCode.Ok; }
        }

        public override string ToString()
        {
            return Code + " " + Message + (Data.Length == 0 ? string.Empty : " " + Data);
        }
    }
}
