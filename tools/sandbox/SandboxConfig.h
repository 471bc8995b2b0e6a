// The sandbox's configuration file: the applications it knows and the
// product catalogue it sells. Read once at start; see sandbox.example.json.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SandboxUtil.h"

namespace VorlSandbox {

struct AppConfig {
    std::string appId;
    std::string appKey;
    Json isTestDevice = 0;  // any JSON value, answered as it stands
    // Returned to the SDK as its EOS settings; keyed by their wire names.
    Json epicSettings = Json::object();
};

struct Product {
    std::string productId;
    std::string productName;
    std::string currency;  // "productCurrencyCode"
    int64_t priceAmountMicros = 0;
    int64_t virtualCoinAmount = 0;
    std::string virtualCurrency;
    Json listing;  // the product as the products reply lists it
};

struct SandboxConfig {
    std::vector<AppConfig> apps;
    std::vector<Product> products;

    const AppConfig* FindApp(const std::string& appId) const;
    const Product* FindProduct(const std::string& productId) const;
};

// Parses and checks a configuration text; comments are allowed. On failure
// returns nullopt with a message naming the offending member.
std::optional<SandboxConfig> ParseConfig(const std::string& text, std::string& error);

// Reads and parses a configuration file.
std::optional<SandboxConfig> LoadConfig(const std::string& path, std::string& error);

// Where the configuration is looked for when --config is not given.
std::string DefaultConfigPath();

}  // namespace VorlSandbox
