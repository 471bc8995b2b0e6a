// Requests built the way the SDK builds them, written here from the wire
// format itself and independent of the sandbox's code: the pairs in body
// order, the signed values in signing order, percent-encoded values and an
// MD5 signature over the raw values.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "SandboxHarness.h"

namespace VorlE2e {

inline constexpr const char* kConfigPath = "/sdkapi/v3/config/client.do";
inline constexpr const char* kAttributionPath = "/sdkapi/v1/attribution.do";
inline constexpr const char* kLoginPath = "/sdkapi/v20/init.do";
inline constexpr const char* kProductsPath = "/sdkapi/v9/pay/products.do";
inline constexpr const char* kCreateOrderPath = "/sdkapi/v9/pay/create_order.do";
inline constexpr const char* kPayResultPath = "/sdkapi/v9/pay/pay_result.do";
inline constexpr const char* kTrackPath = "/data/h5/v1.do";

inline constexpr const char* kClientId = "e2e-client-0001";

// The MD5 digest of `text`, 32 lower-case hexadecimal characters.
std::string Md5Hex(const std::string& text);

// RFC 3986: unreserved characters stay, every other byte becomes %XX.
std::string PercentEncode(const std::string& text);

// An ID token shaped like a JSON Web Token whose payload's "sub" is `subject`.
std::string IdToken(const std::string& subject);

class SdkRequest {
public:
    SdkRequest(std::string path, const TestApp& app, std::vector<std::string> signedNames);

    const std::string& path() const { return path_; }
    std::string value(const std::string& name) const;

    // Appends a pair, or replaces the value of an existing one.
    SdkRequest& Set(const std::string& name, const std::string& value);
    SdkRequest& Remove(const std::string& name);

    // The signature with `key` in the place of "appKey".
    std::string Signature(const std::string& key) const;
    std::string Signature() const { return Signature(key_); }

    // The body with encoded values, ending in "&osign=" and `signature`.
    std::string Body(const std::string& signature) const;
    std::string Body() const { return Body(Signature()); }
    // The same, with values inserted as they are (the older wire format).
    std::string RawBody() const;

private:
    std::string path_;
    std::string key_;
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::vector<std::string> signedNames_;
};

SdkRequest ConfigRequest(const TestApp& app = kApp);
SdkRequest AttributionRequest(const TestApp& app = kApp);
SdkRequest LoginRequest(const std::string& puserId, const std::string& accessToken,
                        const TestApp& app = kApp);
SdkRequest ProductsRequest(const std::string& page = "1", const std::string& pageSize = "999",
                           const TestApp& app = kApp);
SdkRequest CreateOrderRequest(const std::string& productId, const TestApp& app = kApp);
SdkRequest PayResultRequest(const std::string& orderId, const std::string& status,
                            const std::string& entitlementId, const TestApp& app = kApp);

// The verification information of a pay result, as the SDK writes it.
std::string ExtVerifyInfo(const std::string& entitlementId);

// A tracking body with the members the sandbox requires.
Json TrackingEvent(const std::string& event, int order);

// Posts `request` (signed, encoded) and returns the reply's JSON; a
// discarded value when the reply is missing or not JSON.
Json Send(const SandboxProcess& sandbox, const SdkRequest& request);

}  // namespace VorlE2e
