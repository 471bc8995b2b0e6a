// The masking of secrets by name in any text, as every log line gets it.
// Any text: the scan never fails, masking twice changes nothing, and a line
// stays bounded with its UTF-8 whole. Then a secret is put into the text
// after a name that holds a secret word in any case (as `name=value`, as a
// JSON member with plain or escaped quotes, with blanks around "=" or ":");
// no line, and no logged value, may show it whole.
#include <fuzzer/FuzzedDataProvider.h>
#include <utf8.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "utils/Redact.h"

namespace VorlSdk {
namespace {

const char* const kSecretWords[] = {"token", "secret",  "password",   "passwd", "key",
                                    "auth",  "session", "credential", "cookie"};

// The longest tail a cut adds: "…(N bytes in all)", and a line end.
constexpr size_t kMaxCutTail = 41;

enum class Shape { kPair, kPairWithBlanks, kMember, kEscapedMember, kMemberWithBlanks, kCount };

std::string InShape(Shape shape, const std::string& name, const std::string& secret) {
    switch (shape) {
        case Shape::kPair:
            return " " + name + "=" + secret + "&";
        case Shape::kPairWithBlanks:
            return " " + name + " = " + secret + " ";
        case Shape::kMember:
            return "{\"" + name + "\":\"" + secret + "\"}";
        case Shape::kEscapedMember:
            return "{\\\"" + name + "\\\":\\\"" + secret + "\\\"}";
        case Shape::kMemberWithBlanks:
        case Shape::kCount:
            break;
    }
    return "{ \"" + name + "\" : \"" + secret + "\" }";
}

}  // namespace
}  // namespace VorlSdk

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    VorlSdk::fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace VorlSdk;
    const std::string input(reinterpret_cast<const char*>(data), size);

    // Any text.
    const std::string once = RedactText(input);
    FUZZ_CHECK(RedactText(once) == once);
    const std::string line = LogText(input + "\n");
    FUZZ_CHECK(line.size() <= kMaxLogLineBytes + kMaxCutTail);
    FUZZ_CHECK(!line.empty() && line.back() == '\n');
    if (utf8::is_valid(input.begin(), input.end()))
        FUZZ_CHECK(utf8::is_valid(line.begin(), line.end()));

    // A secret after a secret name, somewhere in the text.
    FuzzedDataProvider in(data, size);
    const auto shape =
        static_cast<Shape>(in.ConsumeIntegralInRange<int>(0, static_cast<int>(Shape::kCount) - 1));
    std::string name = kSecretWords[in.ConsumeIntegralInRange<size_t>(
        0, sizeof kSecretWords / sizeof kSecretWords[0] - 1)];
    for (char& c : name) {
        if (in.ConsumeBool()) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Letters around the word: "accessToken", "x_auth".
    for (char c : in.ConsumeRandomLengthString(8)) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') name = c + name;
    }
    // Letters and digits only, and long enough that no mask or other text
    // of the line can hold it by chance.
    std::string secret;
    for (char c : in.ConsumeRandomLengthString(64)) {
        if (std::isalnum(static_cast<unsigned char>(c))) secret += c;
    }
    secret += "Qz7Rk2Mw9Tn4";
    const size_t at = in.ConsumeIntegral<uint16_t>();
    const std::string rest = in.ConsumeRemainingBytesAsString();
    // The text may hold the secret on its own, where it is no secret.
    if (rest.find(secret) != std::string::npos) return 0;
    const size_t cut = at % (rest.size() + 1);
    const std::string text = rest.substr(0, cut) + InShape(shape, name, secret) + rest.substr(cut);
    FUZZ_CHECK(RedactText(text).find(secret) == std::string::npos);
    FUZZ_CHECK(LogText(text).find(secret) == std::string::npos);
    FUZZ_CHECK(ForLog(text).find(secret) == std::string::npos);
    return 0;
}
