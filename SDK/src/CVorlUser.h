// The account: turns a successful Epic login into a session on the
// publisher's server, answers the game, and then settles in the background
// every Epic entitlement the player owns but has not redeemed: a stored
// order is reported again (and so fulfilled and redeemed), a pending order of
// the entitlement's offer (its payment outran a crash) takes it and is
// reported, anything else is redeemed directly.
#pragma once

#include <string>

#include "service/QueryEntitlementsService.h"
#include "src/CVorlCore.h"

namespace VorlSdk {

class CVorlApi;
class CVorlPay;

class CVorlUser {
public:
    // The process's account object, over the process's API table and payment object.
    static CVorlUser* Instance();

    // An account object requesting through `api` and reporting through `pay` (tests).
    CVorlUser(const CVorlApi& api, CVorlPay& pay);

    // Sends the account login ("puserId" = the Epic account id, "accessToken"
    // = its ID token). The game hears once, on an HTTP worker thread: the
    // server's code, message and reply body, or -501 for a body that is not
    // JSON. On success the core holds the account ("token" that is not text
    // reads as empty, "userId" that is not a 32-bit integer as "-1"), the
    // login event is posted and the settlement starts on a thread of its own.
    void Login(std::string accountId, std::string idToken, const GameCallback& callback);

    // Lists the account's unredeemed entitlements through EOS and settles
    // each inside a later tick; nothing is told to the game.
    void SettleEntitlements();

private:
    // Settles the unredeemed entitlements: a stored order is reported again;
    // one without a stored order goes to the oldest pending order of its
    // offer, else it is redeemed directly. On the store's thread.
    void Settle(const EntitlementList& entitlements);
    void RedeemUnrecorded(const std::string& entitlementId);

    const CVorlApi& api_;
    CVorlPay& pay_;
};

}  // namespace VorlSdk
