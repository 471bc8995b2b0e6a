#include "Jwt.h"

#include "SandboxUtil.h"
#include "utils/Json.h"

namespace VorlSandbox {

std::optional<std::string> Base64UrlDecode(std::string text) {
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    unsigned int buffer = 0;
    int bits = 0;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z') {
            value = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            value = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            value = c - '0' + 52;
        } else if (c == '-') {
            value = 62;
        } else if (c == '_') {
            value = 63;
        } else {
            return std::nullopt;
        }
        buffer = (buffer << 6) | static_cast<unsigned int>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

std::optional<std::string> TokenSubject(const std::string& token, std::string& why) {
    const size_t first = token.find('.');
    const size_t second = first == std::string::npos ? first : token.find('.', first + 1);
    if (second == std::string::npos || token.find('.', second + 1) != std::string::npos) {
        why = "accessToken is not a JSON Web Token (three parts separated by dots)";
        return std::nullopt;
    }
    const std::string parts[] = {token.substr(0, first),
                                 token.substr(first + 1, second - first - 1),
                                 token.substr(second + 1)};
    if (parts[2].empty() || !Base64UrlDecode(parts[2])) {
        why = "accessToken has no signature part";
        return std::nullopt;
    }
    for (int i = 0; i < 2; ++i) {
        const auto decoded = Base64UrlDecode(parts[i]);
        const Json doc = decoded ? VorlSdk::ParseOrDiscarded(*decoded) : Json();
        if (!doc.is_object()) {
            why = std::string("accessToken's ") + (i == 0 ? "header" : "payload") +
                  " is not base64url-encoded JSON";
            return std::nullopt;
        }
        if (i == 1) {
            const auto sub = doc.find("sub");
            if (sub == doc.end() || !sub->is_string()) {
                why = "accessToken's payload has no \"sub\"";
                return std::nullopt;
            }
            return sub->get<std::string>();
        }
    }
    return std::nullopt;
}

}  // namespace VorlSandbox
