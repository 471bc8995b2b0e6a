#include "SandboxUtil.h"

#include <chrono>

namespace VorlSandbox {

bool HasMember(const Json& doc, const char* key, bool (Json::*isKind)() const noexcept) {
    if (!doc.is_object()) return false;
    const auto it = doc.find(key);
    return it != doc.end() && ((*it).*isKind)();
}

int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string ToHex(const unsigned char* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0x0F];
    }
    return hex;
}

std::string Dump(const Json& doc, int indent) {
    return doc.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace VorlSandbox
