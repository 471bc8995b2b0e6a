// The request signature digest.
#pragma once

#include <string>

namespace VorlSdk {

// The MD5 digest of the bytes of `text` as 32 lower-case hexadecimal
// characters. Empty (and an error logged) if the digest library fails.
std::string Md5Hex(const std::string& text);

}  // namespace VorlSdk
