// Percent-encoding of form values (application/x-www-form-urlencoded).
#pragma once

#include <string>

namespace VorlSdk {

// Every byte except the RFC 3986 unreserved characters (letters, digits,
// "-", ".", "_", "~") becomes "%XX" with upper-case hexadecimal digits.
std::string PercentEncode(const std::string& value);

// Reverses PercentEncode; "+" reads as a space, as forms write it. A "%" not
// followed by two hexadecimal digits is kept as it stands.
std::string PercentDecode(const std::string& value);

}  // namespace VorlSdk
