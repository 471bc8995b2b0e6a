// vorl-demo [--product ID] [--cancel] [--offline] [--csharp]
//
// Plays the SDK's whole flow as a game against vorl-sandbox and the EOS
// simulator: Init, Login, the four setters, QueryProducts, CallPay,
// PostEvent, UpdateSDKEvent about 60 times a second, Exit. Exits 0 only
// when every step answered as expected.
//   --product ID   the product to buy (default gems_60)
//   --cancel       the player closes the Epic store without buying
//   --offline      the publisher's server is out of reach: what the game sees then
//   --csharp       the game is VorlDemo.exe, the same flow through the C# binding
//                  under Mono (builds for Linux only)
#include <cstdio>
#include <cstring>
#include <string>

#include "Demo.h"
#include "Process.h"

int main(int argc, char** argv) {
    VorlDemo::DemoOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--product") {
            options.product = value();
        } else if (arg == "--cancel") {
            options.cancel = true;
        } else if (arg == "--offline") {
            options.offline = true;
        } else if (arg == "--csharp") {
            options.csharp = true;
        } else if (arg == "--play") {
            options.play = true;
        } else if (arg == "--colour") {
            options.colour = true;
        } else if (arg == "--app-id") {
            options.appId = value();
        } else if (arg == "--app-key") {
            options.appKey = value();
        } else if (arg.compare(0, 1, "-") == 0 && arg.compare(0, 2, "--") != 0) {
            // A launch argument for the SDK, which reads the command line itself.
        } else {
            std::fprintf(stderr,
                         "usage: vorl-demo [--product ID] [--cancel] [--offline] [--csharp]\n");
            return 2;
        }
    }
    if (options.play) {
        // The game speaks on standard error: its standard output carries the
        // SDK's own console lines, which the launcher leaves out.
        VorlDemo::Transcript transcript(stderr, options.colour);
        return VorlDemo::PlayGame(options, transcript);
    }
    VorlDemo::Transcript transcript(stdout, VorlDemo::OutputIsTerminal());
    return VorlDemo::Launch(options, transcript);
}
