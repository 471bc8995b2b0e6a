#include "utils/Json.h"

namespace VorlSdk {

namespace {

// A first pass over the text that builds nothing: it stops at the first
// container past the bound, or at the first syntax error, whose text it
// keeps. The library's event parser holds its state in a vector, so this
// pass never recurses however deep the text goes.
class DepthCheck final : public nlohmann::json_sax<Json> {
public:
    explicit DepthCheck(int maxDepth) : maxDepth_(maxDepth) {}

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return Enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return Leave(); }
    bool start_array(std::size_t) override { return Enter(); }
    bool end_array() override { return Leave(); }
    bool parse_error(std::size_t, const std::string&, const Json::exception& ex) override {
        error_ = ex.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    bool Enter() {
        if (++depth_ <= maxDepth_) return true;
        error_ = "JSON nested deeper than " + std::to_string(maxDepth_) + " levels";
        return false;
    }
    bool Leave() {
        --depth_;
        return true;
    }

    const int maxDepth_;
    int depth_ = 0;
    std::string error_;
};

}  // namespace

std::string DumpCompact(const Json& doc) {
    return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

JsonRead ReadJson(const std::string& text, int maxDepth, bool allowComments) {
    JsonRead read;
    // The library takes a NUL byte for the end of the text and would read
    // the document before it, whatever follows. JSON has no NUL outside
    // strings, nor an unescaped one inside, so such a text is no document.
    if (text.find('\0') != std::string::npos) {
        read.error = "JSON text holds a NUL byte";
        return read;
    }
    DepthCheck check(maxDepth);
    if (!Json::sax_parse(text, &check, Json::input_format_t::json, /*strict=*/true,
                         allowComments)) {
        read.error = check.error().empty() ? "JSON refused" : check.error();
        return read;
    }
    read.doc = Json::parse(text, nullptr, /*allow_exceptions=*/false, allowComments);
    if (read.doc.is_discarded()) read.error = "JSON refused";
    return read;
}

Json ParseOrDiscarded(const std::string& text, int maxDepth) {
    return ReadJson(text, maxDepth).doc;
}

std::string TextOr(const Json& doc, const char* key, const std::string& fallback, bool* wrongType) {
    if (!doc.is_object()) return fallback;
    auto it = doc.find(key);
    if (it == doc.end()) return fallback;
    if (it->is_string()) return it->get<std::string>();
    if (wrongType != nullptr) *wrongType = true;
    return fallback;
}

const Json& ListOr(const Json& doc, const char* key, bool* wrongType) {
    static const Json* const kEmpty = new Json(Json::array());
    if (!doc.is_object()) return *kEmpty;
    auto it = doc.find(key);
    if (it == doc.end()) return *kEmpty;
    if (it->is_array()) return *it;
    if (wrongType != nullptr) *wrongType = true;
    return *kEmpty;
}

}  // namespace VorlSdk
