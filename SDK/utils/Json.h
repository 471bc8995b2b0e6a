// JSON as the SDK writes and reads it: compact, members in ascending name
// order, non-ASCII text as raw UTF-8, and no exception on bad input.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace VorlSdk {

using Json = nlohmann::json;

// Compact text of a document. Invalid UTF-8 inside strings becomes U+FFFD
// instead of failing, so any document can be written.
std::string DumpCompact(const Json& doc);

// Parses strictly (no comments) without exceptions; a failure gives a
// discarded value (`is_discarded()`).
Json ParseOrDiscarded(const std::string& text);

}  // namespace VorlSdk
