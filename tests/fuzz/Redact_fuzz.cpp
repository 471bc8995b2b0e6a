// The log masking of secrets. Any text: redaction never fails and a log line
// stays bounded and never splits a UTF-8 character. Then a secret is put
// into a text of one of the shapes the SDK logs (a JSON document, a JSON
// text inside a JSON string, a form, a JSON text inside a form value, a JSON
// text cut short, one nested past the depth bound), in a member of a secret
// name of every object; no log line may hold the secret whole.
#include <fuzzer/FuzzedDataProvider.h>
#include <utf8.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/TextConv.h"
#include "utils/FormCodec.h"
#include "utils/Json.h"
#include "utils/Redact.h"

namespace VorlSdk {
namespace {

const char* const kSecretNames[] = {"token",
                                    "accessToken",
                                    "epicAccessToken",
                                    "appKey",
                                    "jwtToken",
                                    "clientSecret",
                                    "epicClientCredentialsSecret"};

// The longest tail a cut adds: "…(N bytes in all)".
constexpr size_t kMaxCutTail = 40;

enum class Shape { kJson, kJsonInString, kForm, kJsonInForm, kJsonCut, kJsonTooDeep, kCount };

// Sets `name` to `secret` in every object of the document, walking it with a
// list rather than by recursion.
void PutSecret(Json& doc, const std::string& name, const std::string& secret) {
    std::vector<Json*> pending = {&doc};
    while (!pending.empty()) {
        Json& value = *pending.back();
        pending.pop_back();
        if (value.is_object()) {
            for (auto& [key, member] : value.items()) {
                if (key != name) pending.push_back(&member);
            }
            value[name] = secret;
        } else if (value.is_array()) {
            for (Json& element : value)
                pending.push_back(&element);
        }
    }
}

// The text of `doc` in the chosen shape; a cut-short text keeps `cut` bytes
// (modulo its length plus one), npos keeping all.
std::string InShape(Shape shape, const Json& doc, const std::string& formPairs, size_t cut) {
    const std::string text = DumpCompact(doc);
    switch (shape) {
        case Shape::kJson:
            return text;
        case Shape::kJsonInString:
            return DumpCompact(Json{{"data", text}, {"code", 0}});
        case Shape::kForm:
            return "appId=10001&" + formPairs;
        case Shape::kJsonInForm:
            return "appId=10001&data=" + PercentEncode(text) + "&sign=00";
        case Shape::kJsonCut:
            return cut == std::string::npos ? text : text.substr(0, cut % (text.size() + 1));
        case Shape::kJsonTooDeep:
        case Shape::kCount:
            break;
    }
    const size_t levels = kMaxJsonDepth + 2;
    return std::string(levels, '[') + text + std::string(levels, ']');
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
    const std::string redacted = RedactSecrets(input);
    const std::string scanned = RedactText(redacted);
    const std::string shown = ForLog(input);
    FUZZ_CHECK(shown.size() <= kMaxLoggedTextBytes + kMaxCutTail);
    // A text a line can show whole is shown as both passes leave it; a
    // longer one is read no further than a few lines' worth.
    if (input.size() <= 4 * kMaxLoggedTextBytes && scanned.size() <= kMaxLoggedTextBytes)
        FUZZ_CHECK(shown == scanned);
    if (utf8::is_valid(redacted.begin(), redacted.end()))
        FUZZ_CHECK(utf8::is_valid(shown.begin(), shown.end()));
    const std::string masked = MaskSecret(input);
    FUZZ_CHECK(masked.size() <= 4 * 4 + kMaxCutTail);

    // A secret in a shape the SDK logs.
    FuzzedDataProvider in(data, size);
    const auto shape =
        static_cast<Shape>(in.ConsumeIntegralInRange<int>(0, static_cast<int>(Shape::kCount) - 1));
    const std::string name = kSecretNames[in.ConsumeIntegralInRange<size_t>(
        0, sizeof kSecretNames / sizeof kSecretNames[0] - 1)];
    const size_t cut = in.ConsumeIntegral<uint16_t>();
    // Letters and digits only, and long enough that no mask or other text of
    // the line can hold it by chance.
    std::string secret;
    for (char c : in.ConsumeRandomLengthString(64)) {
        if (std::isalnum(static_cast<unsigned char>(c))) secret += c;
    }
    secret += "Sx9q2Lw7Kd4p";
    const std::string rest = in.ConsumeRemainingBytesAsString();

    // The document around the secret: the rest of the input when it is a
    // JSON document, else a document holding it as a text.
    Json doc = ParseOrDiscarded(rest);
    if (doc.is_discarded()) doc = Json{{"text", ValidUtf8(rest)}};
    if (!doc.is_object()) doc = Json{{"value", std::move(doc)}};
    // Uncut, since a cut of the text with the secret need not be a cut of it.
    const std::string plain = InShape(shape, doc, rest, std::string::npos);
    // The text may hold the secret on its own, where it is no secret.
    if (plain.find(secret) != std::string::npos) return 0;
    if (RedactSecrets(plain).find(secret) != std::string::npos) return 0;

    PutSecret(doc, name, secret);
    const std::string withSecret = InShape(shape, doc, rest + "&" + name + "=" + secret, cut);
    FUZZ_CHECK(RedactSecrets(withSecret).find(secret) == std::string::npos);
    FUZZ_CHECK(ForLog(withSecret).find(secret) == std::string::npos);
    return 0;
}
