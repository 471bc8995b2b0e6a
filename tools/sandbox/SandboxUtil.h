// Small helpers shared by the sandbox's parts.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace VorlSandbox {

using Json = nlohmann::json;

// True when `doc` has a member `key` for which `isKind` (Json::is_string,
// Json::is_array, ...) holds.
bool HasMember(const Json& doc, const char* key, bool (Json::*isKind)() const noexcept);

// Wall-clock time in milliseconds since 1970-01-01 UTC.
int64_t NowMillis();

// Lower-case hexadecimal text of `size` bytes.
std::string ToHex(const unsigned char* bytes, size_t size);

// Compact JSON text; invalid UTF-8 (echoed from a request) becomes U+FFFD
// instead of failing.
std::string Dump(const Json& doc, int indent = -1);

}  // namespace VorlSandbox
