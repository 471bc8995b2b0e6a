#include "Form.h"

#include <openssl/evp.h>

#include <memory>

#include "SandboxUtil.h"
#include "utils/FormCodec.h"

namespace VorlSandbox {

FormPairs ParseForm(const std::string& body, size_t maxPairs, bool* more) {
    FormPairs pairs;
    if (more != nullptr) *more = false;
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string segment = body.substr(start, end - start);
        if (!segment.empty() && pairs.size() == maxPairs) {
            if (more != nullptr) *more = true;
            break;
        }
        if (!segment.empty()) {
            const size_t eq = segment.find('=');
            if (eq == std::string::npos) {
                pairs.emplace_back(VorlSdk::PercentDecode(segment), std::string());
            } else {
                pairs.emplace_back(VorlSdk::PercentDecode(segment.substr(0, eq)),
                                   VorlSdk::PercentDecode(segment.substr(eq + 1)));
            }
        }
        start = end + 1;
    }
    return pairs;
}

const std::string* FindValue(const FormPairs& pairs, const std::string& name) {
    for (const auto& pair : pairs) {
        if (pair.first == name) return &pair.second;
    }
    return nullptr;
}

std::string Md5Hex(const std::string& text) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ctx || EVP_DigestInit_ex2(ctx.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), text.data(), text.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
        return {};
    }
    return ToHex(digest, length);
}

}  // namespace VorlSandbox
