#include "http/Md5Hex.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

#include "utils/Log.h"

namespace VorlSdk {

std::string Md5Hex(const std::string& text) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!context || EVP_DigestInit_ex2(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), text.data(), text.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        LOG(ERROR) << "MD5 digest failed; the request goes out without a valid signature.";
        return "";
    }
    std::string hex(length * 2, '\0');
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(&hex[i * 2], 3, "%02x", digest[i]);
    }
    return hex;
}

}  // namespace VorlSdk
