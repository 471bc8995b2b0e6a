// Reading the JSON Web Tokens the SDK presents as Epic access tokens.
#pragma once

#include <optional>
#include <string>

namespace VorlSandbox {

// Decodes base64url text (padding optional); nullopt on any other character.
std::optional<std::string> Base64UrlDecode(std::string text);

// The "sub" claim of a JSON Web Token, whose three dot-separated parts are a
// base64url JSON header, a base64url JSON payload and a signature. The
// signature is not checked: the sandbox has no key of the token's issuer.
// Nullopt, with the reason in `why`, when the token is not shaped so.
std::optional<std::string> TokenSubject(const std::string& token, std::string& why);

}  // namespace VorlSandbox
