// The publisher API's endpoint table and its request operations.
//
// Every signed request body is the common parameters, the endpoint's own
// pairs in a fixed order, then "&osign=" and the MD5 signature over the raw
// signed values in the endpoint's signing order. Form values are
// percent-encoded on the wire; the signature covers the values as given, so
// the server checks it over the values it decodes. Operations never block:
// the reply arrives in the completion on an HTTP worker thread.
#pragma once

#include <string>

#include "http/HttpTypes.h"

namespace VorlSdk {

class HttpWorkerPool;

class CVorlApi {
public:
    // The process's table, made from the build's API base (or, in builds
    // that allow it, VORL_SDK_API_BASE or the game's development server) at
    // its first use.
    static CVorlApi* Instance();

    // A table for another API base (scheme, host, optional port), posting to
    // the process's pool or, when given, to `pool`.
    explicit CVorlApi(const std::string& apiBase, HttpWorkerPool* pool = nullptr);

    const std::string baseUrl;
    const std::string loginUrl;
    const std::string configUrl;
    const std::string attributionUrl;
    const std::string productsUrl;
    const std::string createOrderUrl;
    const std::string payResultUrl;
    const std::string trackUrl;

    // "appId=..&os=..&sdkVer=..&sdkType=..&clientId=..&runPlatform=..&gamePlatform=.."
    // from a fresh copy of the core's identity values.
    std::string CommonParams() const;

    void RequestConfig(HttpCompletion completion) const;
    void RequestAttribution(HttpCompletion completion) const;
    void RequestLogin(const std::string& puserId, const std::string& accessToken,
                      HttpCompletion completion) const;
    void RequestProducts(HttpCompletion completion) const;
    void RequestCreateOrder(const std::string& productId, const std::string& serverId,
                            const std::string& gameUserId, const std::string& nickName,
                            const std::string& orderAmountMicros, const std::string& collectionInfo,
                            const std::string& currencyCode, const std::string& extInfo,
                            HttpCompletion completion) const;
    void RequestPayResult(const std::string& channelPayType, const std::string& orderId,
                          const std::string& extVerifyInfo, const std::string& payAmountMicros,
                          const std::string& serverId, const std::string& gameUserId,
                          const std::string& status, const std::string& trxId,
                          const std::string& trxToken, const std::string& channelProductId,
                          HttpCompletion completion) const;
    // Posts the tracking body as it stands: no common parameters, no
    // signature; on the tracking lane, whose queue drops the oldest events
    // when it is full, and whose reply is read for its code and msg only.
    void RequestTrack(const std::string& body, HttpCompletion completion) const;

private:
    void Post(const std::string& url, const std::string& body, HttpCompletion completion,
              const HeaderList* headers, HttpLane lane = HttpLane::kApi) const;

    HttpWorkerPool* pool_;
};

}  // namespace VorlSdk
