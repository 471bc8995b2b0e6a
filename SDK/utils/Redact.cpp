#include "utils/Redact.h"

#include <utf8.h>

#include <iterator>
#include <set>
#include <vector>

#include "utils/FormCodec.h"
#include "utils/Json.h"

namespace VorlSdk {

namespace {

// How many times a JSON text held inside a string of another JSON text (or a
// form value) is opened in turn. Each level doubles the escaping, so real
// texts never go past two.
constexpr int kMaxEmbeddedLevels = 4;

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

// Masks in place; returns true when something was masked. The document is
// walked with a list of the values still to visit, not by recursion.
bool RedactJson(Json& root, int embeddedLevel) {
    bool changed = false;
    std::vector<Json*> pending = {&root};
    while (!pending.empty()) {
        Json& value = *pending.back();
        pending.pop_back();
        if (value.is_object()) {
            for (auto& [key, member] : value.items()) {
                if (member.is_string() && IsSecretName(key)) {
                    member = MaskSecret(member.get<std::string>());
                    changed = true;
                } else {
                    pending.push_back(&member);
                }
            }
        } else if (value.is_array()) {
            for (Json& element : value)
                pending.push_back(&element);
        } else if (value.is_string() && embeddedLevel < kMaxEmbeddedLevels &&
                   LooksLikeJsonContainer(value.get_ref<const std::string&>())) {
            Json inner = ParseOrDiscarded(value.get<std::string>());
            if (!inner.is_discarded() && RedactJson(inner, embeddedLevel + 1)) {
                value = DumpCompact(inner);
                changed = true;
            }
        }
    }
    return changed;
}

// The end of the JSON string that starts at `quote` (the index after its
// closing quote), or npos when it is not closed.
size_t StringEnd(const std::string& text, size_t quote) {
    for (size_t i = quote + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return std::string::npos;
}

// For JSON-like text that is no readable document: one pass over its
// strings, masking the string value after each secret member name. A value
// cut off by the end of the text is masked to the end.
std::string RedactJsonText(const std::string& text) {
    std::string out;
    size_t copied = 0;
    size_t i = text.find('"');
    while (i != std::string::npos) {
        const size_t nameEnd = StringEnd(text, i);
        if (nameEnd == std::string::npos) break;
        size_t next = nameEnd;
        if (IsSecretName(text.substr(i + 1, nameEnd - i - 2))) {
            size_t colon = text.find_first_not_of(" \t\r\n", nameEnd);
            size_t quote = colon != std::string::npos && text[colon] == ':'
                               ? text.find_first_not_of(" \t\r\n", colon + 1)
                               : std::string::npos;
            if (quote != std::string::npos && text[quote] == '"') {
                size_t valueEnd = StringEnd(text, quote);
                const size_t stop = valueEnd == std::string::npos ? text.size() : valueEnd - 1;
                out.append(text, copied, quote + 1 - copied);
                out += MaskSecret(text.substr(quote + 1, stop - quote - 1));
                copied = stop;
                next = valueEnd == std::string::npos ? text.size() : valueEnd;
            }
        }
        i = next < text.size() ? text.find('"', next) : std::string::npos;
    }
    out.append(text, copied, std::string::npos);
    return out;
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
                if (!inner.is_discarded() && RedactJson(inner, 1)) {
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
    // Counted and shown as valid UTF-8, where a character is at most four
    // bytes: in invalid text a run of stray continuation bytes would pass for
    // part of one character and show the secret.
    std::string text;
    text.reserve(secret.size());
    utf8::replace_invalid(secret.begin(), secret.end(), std::back_inserter(text));
    size_t chars = 0;
    for (char c : text)
        chars += IsContinuationByte(c) ? 0 : 1;
    if (chars == 0) return "";
    std::string shown;
    if (chars > 8) {
        size_t kept = 0;
        size_t i = 0;
        while (i < text.size()) {
            if (!IsContinuationByte(text[i]) && kept++ == 4) break;
            shown += text[i++];
        }
    }
    return shown + "\xE2\x80\xA6(" + std::to_string(chars) + " chars)";
}

std::string RedactSecrets(const std::string& text) {
    if (LooksLikeJsonContainer(text)) {
        Json doc = ParseOrDiscarded(text);
        if (!doc.is_discarded()) return RedactJson(doc, 0) ? DumpCompact(doc) : text;
        return RedactJsonText(text);
    }
    if (text.find('=') != std::string::npos) return RedactForm(text);
    return text;
}

std::string ForLog(const std::string& text) {
    std::string shown = RedactSecrets(text);
    if (shown.size() <= kMaxLoggedTextBytes) return shown;
    const size_t total = shown.size();
    size_t cut = kMaxLoggedTextBytes;
    while (cut > 0 && IsContinuationByte(shown[cut]))
        --cut;
    shown.resize(cut);
    return shown + "\xE2\x80\xA6(" + std::to_string(total) + " bytes in all)";
}

}  // namespace VorlSdk
