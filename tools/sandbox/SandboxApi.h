// The publisher's side of the API: checks each request the way the real
// server does (app id, signature, the endpoint's own rules) and answers it
// from the configuration and the saved state.
//
// Thread safe: every call runs under one lock, so requests are answered one
// at a time in the order they take it.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "Endpoints.h"
#include "Limits.h"
#include "SandboxConfig.h"
#include "StateStore.h"

namespace VorlSandbox {

// The "code" values the sandbox answers with; HTTP status is 200 throughout.
enum ReplyCode : int {
    kCodeOk = 200,
    kCodeBadRequest = 400,          // a missing parameter or a malformed value
    kCodeNotAuthorised = 401,       // signature, clear appKey or access token wrong
    kCodePaymentNotVerified = 402,  // status 1 without an entitlement to show for it
    kCodeNotFound = 404,            // unknown app id, product or order
    kCodeConflict = 409,            // a paid order reported with another entitlement, or an
                                    // entitlement that credited another order
    kCodeServerError = 500,         // the state could not be saved
};

struct Answer {
    Json reply;
    std::optional<bool> signatureValid;  // unset when it could not be checked
    std::string appId;
};

class SandboxApi {
public:
    // Tracking events are kept within `keepBytes`.
    SandboxApi(SandboxConfig config, StateStore store, size_t keepBytes = kKeptBytes);

    // Answers one request of `endpoint` whose body is `body`.
    Answer Handle(const Endpoint& endpoint, const std::string& body);

    // {"events": tracking bodies as received, "attributions": [...]}.
    Json Events() const;

    // {"orders": [...]}, each with its pay reports.
    Json Orders() const;

    // Forgets users, orders, attributions and events. False when the emptied
    // state could not be saved.
    bool Reset();

private:
    Json HandleSigned(const Endpoint& endpoint, const FormPairs& pairs, const AppConfig& app);
    Json Config(const AppConfig& app) const;
    Json Attribution(const FormPairs& pairs, const AppConfig& app);
    Json Login(const FormPairs& pairs);
    Json Products(const FormPairs& pairs) const;
    Json CreateOrder(const FormPairs& pairs, const AppConfig& app);
    Json PayResult(const FormPairs& pairs, const AppConfig& app);
    Json Track(const std::string& body);
    Json Saved(Json reply);

    mutable std::mutex mutex_;
    const SandboxConfig config_;
    StateStore store_;
    std::deque<std::pair<size_t, Json>> events_;  // with the bytes each came in
    const size_t keepBytes_;
    size_t eventBytes_ = 0;
};

}  // namespace VorlSandbox
