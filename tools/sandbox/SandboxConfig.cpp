#include "SandboxConfig.h"

#include <set>

#include "Files.h"
#include "utils/Json.h"

namespace VorlSandbox {

namespace {

const char* const kEpicKeys[] = {"epicGameName", "epicProductId", "epicClientCredentialsId",
                                 "epicClientCredentialsSecret"};

// Reads required members and remembers the first problem, so a whole object
// can be read before the result is checked.
class Reader {
public:
    Reader(const Json& object, std::string where, std::string& error)
        : object_(object), where_(std::move(where)), error_(error) {}

    std::string Text(const char* key) {
        const Json* value = Member(key);
        if (value != nullptr && value->is_string()) return value->get<std::string>();
        Fail(key, "a text");
        return {};
    }
    int64_t Integer(const char* key) {
        const Json* value = Member(key);
        if (value != nullptr && value->is_number_integer()) return value->get<int64_t>();
        Fail(key, "an integer");
        return 0;
    }
    const Json& List(const char* key) {
        static const Json empty = Json::array();
        const Json* value = Member(key);
        if (value != nullptr && value->is_array()) return *value;
        Fail(key, "a list");
        return empty;
    }
    void Fail(const std::string& key, const char* expected) {
        if (error_.empty()) error_ = where_ + "." + key + " must be " + expected;
    }
    bool Ok() const { return error_.empty(); }

private:
    const Json* Member(const char* key) const {
        const auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }
    const Json& object_;
    std::string where_;
    std::string& error_;
};

bool Failed(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

std::string Where(const char* list, size_t index) {
    return std::string(list) + "[" + std::to_string(index) + "]";
}

bool ReadApps(const Json& apps, SandboxConfig& config, std::string& error) {
    std::set<std::string> seen;
    for (size_t i = 0; i < apps.size(); ++i) {
        const std::string where = Where("apps", i);
        if (!apps[i].is_object()) return Failed(error, where + " must be an object");
        Reader read(apps[i], where, error);
        AppConfig app;
        app.appId = read.Text("appId");
        app.appKey = read.Text("appKey");
        // Passed on as written, whatever its type, so a game can be tried
        // against a server that sends true or 1.0 as well as 1.
        app.isTestDevice = apps[i].value("isTestDevice", Json(0));
        for (const char* key : kEpicKeys)
            app.epicSettings[key] = read.Text(key);
        if (!read.Ok()) return false;
        if (app.appId.empty()) return Failed(error, where + ".appId must not be empty");
        if (!seen.insert(app.appId).second) {
            return Failed(error, where + ".appId '" + app.appId + "' is listed twice");
        }
        config.apps.push_back(std::move(app));
    }
    if (config.apps.empty()) return Failed(error, "apps must list at least one application");
    return true;
}

bool ReadProducts(const Json& products, SandboxConfig& config, std::string& error) {
    std::set<std::string> seen;
    for (size_t i = 0; i < products.size(); ++i) {
        const std::string where = Where("products", i);
        if (!products[i].is_object()) return Failed(error, where + " must be an object");
        Reader read(products[i], where, error);
        Product product;
        product.productId = read.Text("productId");
        product.productName = read.Text("productName");
        read.Text("productDesc");
        product.currency = read.Text("productCurrencyCode");
        read.Integer("gameCurrencyAmount");
        product.priceAmountMicros = read.Integer("priceAmountMicros");
        product.virtualCoinAmount = read.Integer("virtualCoinAmount");
        product.virtualCurrency = read.Text("virtualCurrency");
        const Json& channels = read.List("payChannel");
        for (size_t c = 0; c < channels.size() && read.Ok(); ++c) {
            const std::string channelWhere = where + ".payChannel[" + std::to_string(c) + "]";
            if (!channels[c].is_object()) return Failed(error, channelWhere + " must be an object");
            Reader channel(channels[c], channelWhere, error);
            channel.Text("name");
            channel.Text("channelProductId");
        }
        if (!read.Ok()) return false;
        if (product.productId.empty()) return Failed(error, where + ".productId must not be empty");
        if (!seen.insert(product.productId).second) {
            return Failed(error, where + ".productId '" + product.productId + "' is listed twice");
        }
        product.listing = products[i];
        config.products.push_back(std::move(product));
    }
    return true;
}

}  // namespace

const AppConfig* SandboxConfig::FindApp(const std::string& appId) const {
    for (const auto& app : apps) {
        if (app.appId == appId) return &app;
    }
    return nullptr;
}

const Product* SandboxConfig::FindProduct(const std::string& productId) const {
    for (const auto& product : products) {
        if (product.productId == productId) return &product;
    }
    return nullptr;
}

std::optional<SandboxConfig> ParseConfig(const std::string& text, std::string& error) {
    const VorlSdk::JsonRead parsed =
        VorlSdk::ReadJson(text, VorlSdk::kMaxJsonDepth, /*allowComments=*/true);
    if (parsed.doc.is_discarded()) {
        error = "not valid JSON: " + parsed.error;
        return std::nullopt;
    }
    const Json& doc = parsed.doc;
    if (!doc.is_object()) {
        error = "the configuration must be a JSON object";
        return std::nullopt;
    }
    SandboxConfig config;
    Reader read(doc, "configuration", error);
    const Json& apps = read.List("apps");
    const Json& products = read.List("products");
    if (!read.Ok() || !ReadApps(apps, config, error) || !ReadProducts(products, config, error)) {
        return std::nullopt;
    }
    return config;
}

std::optional<SandboxConfig> LoadConfig(const std::string& path, std::string& error) {
    const auto text = ReadWholeFile(path);
    if (!text) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    auto config = ParseConfig(*text, error);
    if (!config) error = path + ": " + error;
    return config;
}

std::string DefaultConfigPath() {
    const std::string folder = ProgramFolder();
    return (folder.empty() ? std::string(".") : folder) + "/sandbox.example.json";
}

}  // namespace VorlSandbox
