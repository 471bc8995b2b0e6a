#include "utils/Json.h"

namespace VorlSdk {

std::string DumpCompact(const Json& doc) {
    return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json ParseOrDiscarded(const std::string& text) {
    return Json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
}

}  // namespace VorlSdk
