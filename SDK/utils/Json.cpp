#include "utils/Json.h"

namespace VorlSdk {

namespace {

// A first pass over the text that builds nothing: it stops at the first
// container past the bound, or at the first syntax error, whose text it
// keeps. The library's event parser holds its state in a vector, so this
// pass never recurses however deep the text goes.
class DepthCheck : public nlohmann::json_sax<Json> {
public:
    DepthCheck(int maxDepth, size_t maxValues) : maxDepth_(maxDepth), maxValues_(maxValues) {}

    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool string(string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override { return Value() && Enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return Leave(); }
    bool start_array(std::size_t) override { return Value() && Enter(); }
    bool end_array() override { return Leave(); }
    bool parse_error(std::size_t, const std::string&, const Json::exception& ex) override {
        error_ = ex.what();
        return false;
    }

    const std::string& error() const { return error_; }

protected:
    int depth() const { return depth_; }

private:
    bool Value() {
        if (maxValues_ == 0 || ++values_ <= maxValues_) return true;
        error_ = "JSON holds more than " + std::to_string(maxValues_) + " values";
        return false;
    }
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
    const size_t maxValues_;
    int depth_ = 0;
    size_t values_ = 0;
    std::string error_;
};

// The depth check, keeping the chosen members of the top-level object as it
// passes them: scalars as they are, containers as empty ones of their kind.
// A later member of the same name replaces an earlier one, as in a parse.
class TopLevelMembers final : public DepthCheck {
public:
    TopLevelMembers(int maxDepth, const std::vector<std::string>& names)
        : DepthCheck(maxDepth, 0), names_(names) {}

    bool null() override { return Keep(nullptr) && DepthCheck::null(); }
    bool boolean(bool value) override { return Keep(value) && DepthCheck::boolean(value); }
    bool number_integer(number_integer_t value) override {
        return Keep(value) && DepthCheck::number_integer(value);
    }
    bool number_unsigned(number_unsigned_t value) override {
        return Keep(value) && DepthCheck::number_unsigned(value);
    }
    bool number_float(number_float_t value, const string_t& text) override {
        return Keep(value) && DepthCheck::number_float(value, text);
    }
    bool string(string_t& value) override { return Keep(value) && DepthCheck::string(value); }
    bool binary(binary_t& value) override { return DepthCheck::binary(value); }
    bool start_object(std::size_t size) override {
        if (depth() == 0) result_ = Json::object();
        return Keep(Json::object()) && DepthCheck::start_object(size);
    }
    bool start_array(std::size_t size) override {
        return Keep(Json::array()) && DepthCheck::start_array(size);
    }
    bool key(string_t& name) override {
        if (depth() == 1) {
            pending_.clear();
            for (const std::string& wanted : names_) {
                if (name == wanted) pending_ = name;
            }
        }
        return DepthCheck::key(name);
    }

    Json TakeResult() { return std::move(result_); }

private:
    // A value at the top level is the document; one right inside the top
    // object is a member, kept when its name was asked for.
    bool Keep(Json value) {
        if (depth() == 0) {
            if (!result_.is_object()) result_ = std::move(value);
        } else if (depth() == 1 && !pending_.empty()) {
            result_[pending_] = std::move(value);
            pending_.clear();
        }
        return true;
    }

    const std::vector<std::string>& names_;
    std::string pending_;
    Json result_;
};

}  // namespace

std::string DumpCompact(const Json& doc) {
    return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

JsonRead ReadJson(const std::string& text, int maxDepth, bool allowComments, size_t maxValues) {
    JsonRead read;
    // The library takes a NUL byte for the end of the text and would read
    // the document before it, whatever follows. JSON has no NUL outside
    // strings, nor an unescaped one inside, so such a text is no document.
    if (text.find('\0') != std::string::npos) {
        read.error = "JSON text holds a NUL byte";
        return read;
    }
    DepthCheck check(maxDepth, maxValues);
    if (!Json::sax_parse(text, &check, Json::input_format_t::json, /*strict=*/true,
                         allowComments)) {
        read.error = check.error().empty() ? "JSON refused" : check.error();
        return read;
    }
    read.doc = Json::parse(text, nullptr, /*allow_exceptions=*/false, allowComments);
    if (read.doc.is_discarded()) read.error = "JSON refused";
    return read;
}

Json ParseOrDiscarded(const std::string& text, int maxDepth, size_t maxValues) {
    return ReadJson(text, maxDepth, false, maxValues).doc;
}

JsonRead ReadTopLevelMembers(const std::string& text, const std::vector<std::string>& names,
                             int maxDepth) {
    JsonRead read;
    if (text.find('\0') != std::string::npos) {
        read.error = "JSON text holds a NUL byte";
        return read;
    }
    TopLevelMembers members(maxDepth, names);
    if (!Json::sax_parse(text, &members, Json::input_format_t::json, /*strict=*/true)) {
        read.error = members.error().empty() ? "JSON refused" : members.error();
        return read;
    }
    read.doc = members.TakeResult();
    return read;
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
