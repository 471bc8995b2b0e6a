#include "utils/Json.h"

namespace VorlSdk {

std::string DumpCompact(const Json& doc) {
    return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json ParseOrDiscarded(const std::string& text) {
    return Json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
}

std::string TextOr(const Json& doc, const char* key, const std::string& fallback, bool* wrongType) {
    if (!doc.is_object()) return fallback;
    auto it = doc.find(key);
    if (it == doc.end()) return fallback;
    if (it->is_string()) return it->get<std::string>();
    if (wrongType != nullptr) *wrongType = true;
    return fallback;
}

const Json& ListOr(const Json& doc, const char* key, bool* wrongType) {
    static const Json* const kEmpty = new Json(Json::array());
    if (!doc.is_object()) return *kEmpty;
    auto it = doc.find(key);
    if (it == doc.end()) return *kEmpty;
    if (it->is_array()) return *it;
    if (wrongType != nullptr) *wrongType = true;
    return *kEmpty;
}

}  // namespace VorlSdk
