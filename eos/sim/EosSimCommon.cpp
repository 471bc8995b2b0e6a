// eos_common.h: result texts and printed account ids.
#include <algorithm>
#include <cstring>

#include "SimEngine.h"
#include "ThreadRule.h"
#include "eos_common.h"

using namespace EosSim::detail;

namespace {

bool IsPrintable(const std::string& accountId) {
    return accountId.size() == EOS_EPICACCOUNTID_MAX_LENGTH &&
           std::all_of(accountId.begin(), accountId.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

extern "C" {

const char* EOS_CALL EOS_EResult_ToString(EOS_EResult Result) {
    EntryCheck check("EOS_EResult_ToString");
    if (!check) return "EOS_InvalidRequest";
    switch (Result) {
#define VORL_EOS_RESULT_NAME(name) \
    case name:                     \
        return #name;
        VORL_EOS_RESULT_NAME(EOS_Success)
        VORL_EOS_RESULT_NAME(EOS_NoConnection)
        VORL_EOS_RESULT_NAME(EOS_InvalidCredentials)
        VORL_EOS_RESULT_NAME(EOS_InvalidUser)
        VORL_EOS_RESULT_NAME(EOS_InvalidAuth)
        VORL_EOS_RESULT_NAME(EOS_AccessDenied)
        VORL_EOS_RESULT_NAME(EOS_MissingPermissions)
        VORL_EOS_RESULT_NAME(EOS_TooManyRequests)
        VORL_EOS_RESULT_NAME(EOS_AlreadyPending)
        VORL_EOS_RESULT_NAME(EOS_InvalidParameters)
        VORL_EOS_RESULT_NAME(EOS_InvalidRequest)
        VORL_EOS_RESULT_NAME(EOS_NotConfigured)
        VORL_EOS_RESULT_NAME(EOS_AlreadyConfigured)
        VORL_EOS_RESULT_NAME(EOS_NotImplemented)
        VORL_EOS_RESULT_NAME(EOS_Canceled)
        VORL_EOS_RESULT_NAME(EOS_NotFound)
        VORL_EOS_RESULT_NAME(EOS_OperationWillRetry)
        VORL_EOS_RESULT_NAME(EOS_NoChange)
        VORL_EOS_RESULT_NAME(EOS_LimitExceeded)
        VORL_EOS_RESULT_NAME(EOS_TimedOut)
        VORL_EOS_RESULT_NAME(EOS_ServiceFailure)
        VORL_EOS_RESULT_NAME(EOS_InvalidState)
        VORL_EOS_RESULT_NAME(EOS_RequestInProgress)
        VORL_EOS_RESULT_NAME(EOS_Auth_AccountLocked)
        VORL_EOS_RESULT_NAME(EOS_Auth_InvalidToken)
        VORL_EOS_RESULT_NAME(EOS_Auth_Expired)
        VORL_EOS_RESULT_NAME(EOS_Auth_ExchangeCodeNotFound)
        VORL_EOS_RESULT_NAME(EOS_Ecom_EntitlementStale)
        VORL_EOS_RESULT_NAME(EOS_Ecom_CatalogOfferStale)
        VORL_EOS_RESULT_NAME(EOS_Ecom_CatalogItemStale)
        VORL_EOS_RESULT_NAME(EOS_Ecom_CatalogOfferPriceInvalid)
        VORL_EOS_RESULT_NAME(EOS_Ecom_CheckoutLoadError)
        VORL_EOS_RESULT_NAME(EOS_UnexpectedError)
#undef VORL_EOS_RESULT_NAME
    }
    // A value from a newer SDK: still a text, never null.
    return "EOS_UnknownResult";
}

EOS_EResult EOS_CALL EOS_EpicAccountId_ToString(EOS_EpicAccountId AccountId, char* OutBuffer,
                                                int32_t* InOutBufferLength) {
    EntryCheck check("EOS_EpicAccountId_ToString");
    if (!check) return EOS_InvalidRequest;
    if (AccountId == nullptr || OutBuffer == nullptr || InOutBufferLength == nullptr)
        return EOS_InvalidParameters;
    Guard lock(Sim().mutex);
    std::optional<std::string> id = IdOf(AccountId);
    if (!id || !IsPrintable(*id)) return EOS_InvalidUser;
    const int32_t needed = static_cast<int32_t>(id->size()) + 1;
    if (*InOutBufferLength < needed) {
        *InOutBufferLength = needed;
        return EOS_LimitExceeded;
    }
    std::memcpy(OutBuffer, id->c_str(), static_cast<size_t>(needed));
    *InOutBufferLength = needed;
    return EOS_Success;
}

}  // extern "C"
