#include "utils/Redact.h"

#include <set>

#include "utils/FormCodec.h"
#include "utils/Json.h"

namespace VorlSdk {

namespace {

bool IsSecretName(const std::string& name) {
    static const std::set<std::string> kSecretNames = {
        "token",  "accessToken", "epicAccessToken", "epicClientCredentialsSecret",
        "appKey", "jwtToken",    "clientSecret",
    };
    return kSecretNames.count(name) != 0;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool LooksLikeJsonContainer(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && (text[first] == '{' || text[first] == '[');
}

// Masks in place; returns true when something was masked.
bool RedactJson(Json& value) {
    bool changed = false;
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (member.is_string() && IsSecretName(key)) {
                member = MaskSecret(member.get<std::string>());
                changed = true;
            } else {
                changed |= RedactJson(member);
            }
        }
    } else if (value.is_array()) {
        for (auto& element : value)
            changed |= RedactJson(element);
    } else if (value.is_string() && LooksLikeJsonContainer(value.get_ref<const std::string&>())) {
        Json inner = ParseOrDiscarded(value.get<std::string>());
        if (!inner.is_discarded() && RedactJson(inner)) {
            value = DumpCompact(inner);
            changed = true;
        }
    }
    return changed;
}

std::string RedactForm(const std::string& body) {
    std::string out;
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        std::string pair = body.substr(start, end - start);
        size_t eq = pair.find('=');
        if (eq != std::string::npos) {
            std::string name = PercentDecode(pair.substr(0, eq));
            std::string value = PercentDecode(pair.substr(eq + 1));
            if (IsSecretName(name) && !value.empty()) {
                pair = pair.substr(0, eq + 1) + MaskSecret(value);
            } else if (LooksLikeJsonContainer(value)) {
                Json inner = ParseOrDiscarded(value);
                if (!inner.is_discarded() && RedactJson(inner)) {
                    pair = pair.substr(0, eq + 1) + PercentEncode(DumpCompact(inner));
                }
            }
        }
        if (start != 0) out += '&';
        out += pair;
        start = end + 1;
    }
    return out;
}

}  // namespace

std::string MaskSecret(const std::string& secret) {
    size_t chars = 0;
    for (char c : secret)
        chars += IsContinuationByte(c) ? 0 : 1;
    if (chars == 0) return "";
    std::string shown;
    if (chars > 8) {
        size_t kept = 0;
        size_t i = 0;
        while (i < secret.size()) {
            if (!IsContinuationByte(secret[i]) && kept++ == 4) break;
            shown += secret[i++];
        }
    }
    return shown + "\xE2\x80\xA6(" + std::to_string(chars) + " chars)";
}

std::string RedactSecrets(const std::string& text) {
    if (LooksLikeJsonContainer(text)) {
        Json doc = ParseOrDiscarded(text);
        if (!doc.is_discarded()) return RedactJson(doc) ? DumpCompact(doc) : text;
    }
    if (text.find('=') != std::string::npos) return RedactForm(text);
    return text;
}

}  // namespace VorlSdk
