/* Result codes of every EOS operation, with the vendor's numeric values. */
#ifndef EOS_RESULT_H
#define EOS_RESULT_H

#include "eos_base.h"

typedef enum EOS_EResult {
    EOS_Success = 0,
    EOS_NoConnection = 1,
    EOS_InvalidCredentials = 2,
    EOS_InvalidUser = 3,
    EOS_InvalidAuth = 4,
    EOS_AccessDenied = 5,
    EOS_MissingPermissions = 6,
    EOS_TooManyRequests = 8,
    EOS_AlreadyPending = 9,
    EOS_InvalidParameters = 10,
    EOS_InvalidRequest = 11,
    EOS_NotConfigured = 14,
    EOS_AlreadyConfigured = 15,
    EOS_NotImplemented = 16,
    EOS_Canceled = 17,
    EOS_NotFound = 18,
    EOS_OperationWillRetry = 19,
    EOS_NoChange = 20,
    EOS_LimitExceeded = 22,
    EOS_TimedOut = 27,
    EOS_ServiceFailure = 35,
    EOS_InvalidState = 38,
    EOS_RequestInProgress = 39,
    EOS_Auth_AccountLocked = 1001,
    EOS_Auth_InvalidToken = 1004,
    EOS_Auth_Expired = 1013,
    EOS_Auth_ExchangeCodeNotFound = 1040,
    EOS_Ecom_EntitlementStale = 4000,
    EOS_Ecom_CatalogOfferStale = 4001,
    EOS_Ecom_CatalogItemStale = 4002,
    EOS_Ecom_CatalogOfferPriceInvalid = 4003,
    EOS_Ecom_CheckoutLoadError = 4004,
    EOS_UnexpectedError = 0x7FFFFFFF
} EOS_EResult;

#endif /* EOS_RESULT_H */
