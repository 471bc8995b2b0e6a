// The launch-argument parser on any command line. The input is the command
// line as UTF-8 (what the POSIX platform layer hands over); a second line
// after the first "\n" is parsed into the same store afterwards, as a second
// Init parses the command line again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/TextConv.h"
#include "src/LaunchArgs.h"

namespace VorlSdk {
namespace {

// The names worth asking for: every piece of either line between spaces,
// quotes and "=", with and without its leading "-,;\" characters, and the
// names Init reads.
std::vector<std::wstring> Candidates(const std::wstring& first, const std::wstring& second) {
    std::vector<std::wstring> names = {L"AUTH_PASSWORD", L"epicsandboxid", L"epicdeploymentid", L"",
                                       L"AUTH_TYPE"};
    for (const std::wstring* line : {&first, &second}) {
        size_t start = 0;
        while (start <= line->size() && names.size() < 64) {
            size_t end = line->find_first_of(L" \"=", start);
            if (end == std::wstring::npos) end = line->size();
            const std::wstring piece = line->substr(start, end - start);
            names.push_back(piece);
            const size_t bare = piece.find_first_not_of(L"-,;\\");
            if (bare != 0 && bare != std::wstring::npos) names.push_back(piece.substr(bare));
            start = end + 1;
        }
    }
    return names;
}

}  // namespace
}  // namespace VorlSdk

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace VorlSdk;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::wstring first = Utf8ToWide(input.substr(0, newline));
    const std::wstring second =
        newline == std::string::npos ? std::wstring() : Utf8ToWide(input.substr(newline + 1));

    LaunchArgs args;
    args.Parse(first);
    FUZZ_CHECK(args.CommandLine() == first);

    const std::vector<std::wstring> names = Candidates(first, second);
    std::vector<std::wstring> values;
    values.reserve(names.size());
    for (const std::wstring& name : names) {
        std::wstring value = args.GetArg(name);
        // A value is a piece of the command line, or the flag mark.
        FUZZ_CHECK(value.empty() || value == LaunchArgs::kFlagValue ||
                   first.find(value) != std::wstring::npos);
        values.push_back(std::move(value));
    }

    // The first occurrence of a name wins: parsing the same line again, or
    // any other line, takes no value back or away.
    args.Parse(first);
    for (size_t i = 0; i < names.size(); ++i)
        FUZZ_CHECK(args.GetArg(names[i]) == values[i]);
    args.Parse(second);
    FUZZ_CHECK(args.CommandLine() == second);
    for (size_t i = 0; i < names.size(); ++i) {
        if (!values[i].empty()) FUZZ_CHECK(args.GetArg(names[i]) == values[i]);
    }
    return 0;
}
