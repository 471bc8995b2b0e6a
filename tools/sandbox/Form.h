// Form bodies and their signatures, as the publisher's server reads them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Limits.h"

namespace VorlSandbox {

// Name and value pairs in body order, both decoded.
using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Splits an application/x-www-form-urlencoded body at "&" and "=" and decodes
// names and values ("+" is a space, "%XX" a byte). A body that was sent
// without encoding reads the same as long as no value holds "&", "=", "+" or
// "%". Empty segments are skipped; a segment without "=" has an empty value.
// At most `maxPairs` pairs are decoded; `more` (when given) tells whether
// the body holds further ones, which are left as they are.
FormPairs ParseForm(const std::string& body, size_t maxPairs = kMaxFormPairs, bool* more = nullptr);

// The first value of `name`, or null when the body has no such pair.
const std::string* FindValue(const FormPairs& pairs, const std::string& name);

// The MD5 digest of `text` as 32 lower-case hexadecimal characters.
std::string Md5Hex(const std::string& text);

}  // namespace VorlSandbox
