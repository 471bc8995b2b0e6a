// The form codec that request bodies are written with. The server checks
// the signature over the values it decodes, so decoding what was encoded
// must give back the value signed, byte for byte, and no value may add or
// move a pair of the form. The input is any text; split at its NUL bytes it
// also gives the seven identity values of the common parameters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "http/CVorlApi.h"
#include "utils/FormCodec.h"

namespace VorlSdk {
namespace {

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool IsUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Name and decoded value of each "&"-separated pair, as a server reads a form.
std::vector<std::pair<std::string, std::string>> ReadForm(const std::string& form) {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    while (start <= form.size()) {
        size_t end = form.find('&', start);
        if (end == std::string::npos) end = form.size();
        const std::string pair = form.substr(start, end - start);
        const size_t equals = pair.find('=');
        if (equals == std::string::npos) {
            pairs.emplace_back(PercentDecode(pair), "");
        } else {
            pairs.emplace_back(PercentDecode(pair.substr(0, equals)),
                               PercentDecode(pair.substr(equals + 1)));
        }
        start = end + 1;
    }
    return pairs;
}

}  // namespace
}  // namespace VorlSdk

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace VorlSdk;
    const std::string value(reinterpret_cast<const char*>(data), size);

    const std::string encoded = PercentEncode(value);
    FUZZ_CHECK(encoded.size() <= 3 * value.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%') {
            FUZZ_CHECK(i + 2 < encoded.size() && IsUpperHex(encoded[i + 1]) &&
                       IsUpperHex(encoded[i + 2]));
            i += 2;
        } else {
            FUZZ_CHECK(IsUnreserved(encoded[i]));
        }
    }
    FUZZ_CHECK(PercentDecode(encoded) == value);
    // Any text decodes, to at most as many bytes.
    FUZZ_CHECK(PercentDecode(value).size() <= value.size());

    // The common parameters: seven pairs in their order, each value as given.
    std::vector<std::string> parts(7);
    size_t part = 0;
    for (char c : value) {
        if (c == '\0') {
            if (++part == parts.size()) break;
        } else {
            parts[part] += c;
        }
    }
    GlobalParams params;
    params.appId = parts[0];
    params.os = parts[1];
    params.sdkVer = parts[2];
    params.sdkType = parts[3];
    params.clientId = parts[4];
    params.runPlatform = parts[5];
    params.gamePlatform = parts[6];
    CVorlCore::Instance()->SetGlobalParams(params);
    static const CVorlApi api("https://fuzz.invalid");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"appId", params.appId},
        {"os", params.os},
        {"sdkVer", params.sdkVer},
        {"sdkType", params.sdkType},
        {"clientId", params.clientId},
        {"runPlatform", params.runPlatform},
        {"gamePlatform", params.gamePlatform}};
    FUZZ_CHECK(ReadForm(api.CommonParams()) == expected);
    return 0;
}
