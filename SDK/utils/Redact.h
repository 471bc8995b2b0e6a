// Keeps secrets out of the log. Every log line that may carry a token, a key
// or a client secret passes its text through RedactSecrets first.
#pragma once

#include <string>

namespace VorlSdk {

// The first 4 characters of a secret and its length, e.g. "eyJh…(812 chars)".
// Secrets of 8 characters or fewer show no character at all; an empty text
// stays empty.
std::string MaskSecret(const std::string& secret);

// Masks the value of every secret member ("token", "accessToken",
// "epicAccessToken", "epicClientCredentialsSecret", "appKey", "jwtToken",
// "clientSecret") in a JSON text or a form body, also inside values that are
// themselves JSON texts (a form value holding a JSON object, for example).
// Text that is neither is returned unchanged.
std::string RedactSecrets(const std::string& text);

}  // namespace VorlSdk
