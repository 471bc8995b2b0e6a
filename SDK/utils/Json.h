// JSON as the SDK writes and reads it: compact, members in ascending name
// order, non-ASCII text as raw UTF-8, and no exception on bad input.
#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace VorlSdk {

using Json = nlohmann::json;

// Compact text of a document. Invalid UTF-8 inside strings becomes U+FFFD
// instead of failing, so any document can be written.
std::string DumpCompact(const Json& doc);

// Parses strictly (no comments) without exceptions; a failure gives a
// discarded value (`is_discarded()`).
Json ParseOrDiscarded(const std::string& text);

// Typed member lookups that never throw. Each answers its fallback when `doc`
// is not an object or has no member `key`; a member of another type answers
// the fallback too and sets `*wrongType` when that is given, so a caller can
// tell a reply that is merely sparse from one that is misshapen.

// A string member.
std::string TextOr(const Json& doc, const char* key, const std::string& fallback = {},
                   bool* wrongType = nullptr);

// A numeric member as the integer type T: integers as they are, floating-point
// numbers truncated toward zero. A value that T cannot hold (or a NaN) counts
// as the wrong type rather than wrapping around. Booleans are not numbers here.
template <typename T>
T IntegerOr(const Json& doc, const char* key, T fallback, bool* wrongType = nullptr) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    if (!doc.is_object()) return fallback;
    auto it = doc.find(key);
    if (it == doc.end()) return fallback;
    using Limits = std::numeric_limits<T>;
    if (it->is_number_unsigned()) {
        const auto value = it->template get<uint64_t>();
        if (value <= static_cast<uint64_t>(Limits::max())) return static_cast<T>(value);
    } else if (it->is_number_integer()) {
        const auto value = it->template get<int64_t>();
        if (value >= static_cast<int64_t>(Limits::min()) &&
            (value < 0 || static_cast<uint64_t>(value) <= static_cast<uint64_t>(Limits::max())))
            return static_cast<T>(value);
    } else if (it->is_number_float()) {
        const double value = std::trunc(it->template get<double>());
        // Both bounds are powers of two (or zero), so they are exact as doubles.
        if (value >= static_cast<double>(Limits::min()) &&
            value < 2.0 * (static_cast<double>(Limits::max() / 2 + 1)))
            return static_cast<T>(value);
    }
    if (wrongType != nullptr) *wrongType = true;
    return fallback;
}

// An array member; anything else reads as an empty array.
const Json& ListOr(const Json& doc, const char* key, bool* wrongType = nullptr);

}  // namespace VorlSdk
