// The publisher API's endpoints as the server knows them: path, the pairs a
// request carries and the values its signature covers, in signing order.
#pragma once

#include <string>
#include <vector>

#include "Form.h"

namespace VorlSandbox {

enum class EndpointId {
    kConfig,
    kAttribution,
    kLogin,
    kProducts,
    kCreateOrder,
    kPayResult,
    kTrack
};

struct Endpoint {
    EndpointId id;
    const char* path;
    bool isSigned;
    // The pairs after the common ones (appId, os, sdkVer, sdkType, clientId,
    // runPlatform, gamePlatform) and before "osign"; all must be present.
    std::vector<const char*> pairs;
    // Names of the signed values in signing order; "appKey" stands for the
    // application's key from the configuration, never for a body value.
    std::vector<const char*> signedValues;
};

// Every endpoint, the tracking one included.
const std::vector<Endpoint>& Endpoints();

const Endpoint* FindEndpoint(const std::string& path);

// The names that every signed request carries before its own pairs.
const std::vector<const char*>& CommonPairs();

// The first pair that a signed request of `endpoint` lacks, or empty.
std::string MissingPair(const Endpoint& endpoint, const FormPairs& pairs);

// The signature a request of `endpoint` must carry: the MD5 of its signed
// values joined without separators. Absent values count as empty.
std::string ExpectedSignature(const Endpoint& endpoint, const FormPairs& pairs,
                              const std::string& appKey);

}  // namespace VorlSandbox
