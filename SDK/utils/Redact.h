// Keeps secrets out of the log, and outside texts down to a readable size.
// Every log line that may carry a token, a key, a client secret or a text
// from outside (a reply, a game's parameters) passes it through ForLog.
#pragma once

#include <cstddef>
#include <string>

namespace VorlSdk {

// The most of one outside text a log line shows. A reply or a game's
// parameters can be megabytes; a few KB tell what happened.
inline constexpr size_t kMaxLoggedTextBytes = 4096;

// The first 4 characters of a secret and its length, e.g. "eyJh…(812 chars)".
// Secrets of 8 characters or fewer show no character at all; an empty text
// stays empty. Each byte that is no part of valid UTF-8 counts and shows as
// one U+FFFD.
std::string MaskSecret(const std::string& secret);

// Masks the value of every secret member ("token", "accessToken",
// "epicAccessToken", "epicClientCredentialsSecret", "appKey", "jwtToken",
// "clientSecret") in a JSON text or a form body, also inside values that are
// themselves JSON texts (a form value holding a JSON object, for example).
// Text that looks like JSON but cannot be read as a document (cut short,
// nested too deep) has the string values of such members masked where they
// stand. Other text is returned unchanged.
std::string RedactSecrets(const std::string& text);

// RedactSecrets, then cut to kMaxLoggedTextBytes (never inside a UTF-8
// character) with "…(N bytes in all)" after a cut.
std::string ForLog(const std::string& text);

}  // namespace VorlSdk
