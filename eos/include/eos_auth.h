/* EOS Auth: Epic account login and the account's tokens. */
#ifndef EOS_AUTH_H
#define EOS_AUTH_H

#include "eos_types.h"

EOS_EXTERN_C_BEGIN

typedef enum EOS_ELoginCredentialType {
    EOS_LCT_Password = 0,
    EOS_LCT_ExchangeCode = 1
} EOS_ELoginCredentialType;

typedef enum EOS_EExternalCredentialType { EOS_ECT_EPIC = 0 } EOS_EExternalCredentialType;

typedef enum EOS_EAuthScopeFlags {
    EOS_AS_NoFlags = 0x0,
    EOS_AS_BasicProfile = 0x1
} EOS_EAuthScopeFlags;

typedef enum EOS_EAuthTokenType { EOS_ATT_Client = 0, EOS_ATT_User = 1 } EOS_EAuthTokenType;

#define EOS_AUTH_CREDENTIALS_API_LATEST 4
typedef struct EOS_Auth_Credentials {
    int32_t ApiVersion;
    const char* Id;
    /* For EOS_LCT_ExchangeCode: the exchange code; Id stays null. */
    const char* Token;
    EOS_ELoginCredentialType Type;
    void* SystemAuthCredentialsOptions;
    EOS_EExternalCredentialType ExternalType;
} EOS_Auth_Credentials;

#define EOS_AUTH_LOGIN_API_LATEST 3
typedef struct EOS_Auth_LoginOptions {
    int32_t ApiVersion;
    const EOS_Auth_Credentials* Credentials;
    EOS_EAuthScopeFlags ScopeFlags;
    uint64_t LoginFlags;
} EOS_Auth_LoginOptions;

typedef struct EOS_Auth_PinGrantInfo EOS_Auth_PinGrantInfo;
typedef struct EOS_Auth_AccountFeatureRestrictedInfo EOS_Auth_AccountFeatureRestrictedInfo;
typedef struct EOS_ContinuanceTokenDetails* EOS_ContinuanceToken;

typedef struct EOS_Auth_LoginCallbackInfo {
    EOS_EResult ResultCode;
    void* ClientData;
    /* Null when the login failed. */
    EOS_EpicAccountId LocalUserId;
    const EOS_Auth_PinGrantInfo* PinGrantInfo;
    EOS_ContinuanceToken ContinuanceToken;
    const EOS_Auth_AccountFeatureRestrictedInfo* AccountFeatureRestrictedInfo;
    EOS_EpicAccountId SelectedAccountId;
} EOS_Auth_LoginCallbackInfo;

typedef void(EOS_CALL* EOS_Auth_OnLoginCallback)(const EOS_Auth_LoginCallbackInfo* Data);

#define EOS_AUTH_COPYIDTOKEN_API_LATEST 1
typedef struct EOS_Auth_CopyIdTokenOptions {
    int32_t ApiVersion;
    EOS_EpicAccountId AccountId;
} EOS_Auth_CopyIdTokenOptions;

#define EOS_AUTH_IDTOKEN_API_LATEST 1
typedef struct EOS_Auth_IdToken {
    int32_t ApiVersion;
    EOS_EpicAccountId AccountId;
    /* The ID token as a JSON Web Token. */
    const char* JsonWebToken;
} EOS_Auth_IdToken;

#define EOS_AUTH_COPYUSERAUTHTOKEN_API_LATEST 1
typedef struct EOS_Auth_CopyUserAuthTokenOptions {
    int32_t ApiVersion;
} EOS_Auth_CopyUserAuthTokenOptions;

#define EOS_AUTH_TOKEN_API_LATEST 2
typedef struct EOS_Auth_Token {
    int32_t ApiVersion;
    const char* App;
    const char* ClientId;
    EOS_EpicAccountId AccountId;
    const char* AccessToken;
    double ExpiresIn;
    const char* ExpiresAt;
    EOS_EAuthTokenType AuthType;
    const char* RefreshToken;
    double RefreshExpiresIn;
    const char* RefreshExpiresAt;
} EOS_Auth_Token;

/* The completion runs once, inside a later EOS_Platform_Tick. */
EOS_DECLARE_FUNC(void)
EOS_Auth_Login(EOS_HAuth Handle, const EOS_Auth_LoginOptions* Options, void* ClientData,
               const EOS_Auth_OnLoginCallback CompletionDelegate);

/* Null when fewer accounts are logged in. */
EOS_DECLARE_FUNC(EOS_EpicAccountId)
EOS_Auth_GetLoggedInAccountByIndex(EOS_HAuth Handle, int32_t Index);

/* Free the copy with EOS_Auth_IdToken_Release. */
EOS_DECLARE_FUNC(EOS_EResult)
EOS_Auth_CopyIdToken(EOS_HAuth Handle, const EOS_Auth_CopyIdTokenOptions* Options,
                     EOS_Auth_IdToken** OutIdToken);
EOS_DECLARE_FUNC(void) EOS_Auth_IdToken_Release(EOS_Auth_IdToken* IdToken);

/* EOS_NotFound when the account has no valid token. Free the copy with
 * EOS_Auth_Token_Release. */
EOS_DECLARE_FUNC(EOS_EResult)
EOS_Auth_CopyUserAuthToken(EOS_HAuth Handle, const EOS_Auth_CopyUserAuthTokenOptions* Options,
                           EOS_EpicAccountId LocalUserId, EOS_Auth_Token** OutUserAuthToken);
EOS_DECLARE_FUNC(void) EOS_Auth_Token_Release(EOS_Auth_Token* AuthToken);

EOS_EXTERN_C_END

#endif /* EOS_AUTH_H */
