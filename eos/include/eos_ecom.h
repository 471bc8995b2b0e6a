/* EOS Ecom: store checkout, transactions and the account's entitlements. */
#ifndef EOS_ECOM_H
#define EOS_ECOM_H

#include "eos_types.h"

EOS_EXTERN_C_BEGIN

typedef struct EOS_Ecom_TransactionHandle* EOS_Ecom_HTransaction;

typedef const char* EOS_Ecom_EntitlementName;
typedef const char* EOS_Ecom_EntitlementId;
typedef const char* EOS_Ecom_CatalogItemId;

#define EOS_ECOM_ENTITLEMENT_API_LATEST 2
typedef struct EOS_Ecom_Entitlement {
    int32_t ApiVersion;
    EOS_Ecom_EntitlementName EntitlementName;
    EOS_Ecom_EntitlementId EntitlementId;
    EOS_Ecom_CatalogItemId CatalogItemId;
    int32_t ServerIndex;
    EOS_Bool bRedeemed;
    /* -1: no end. */
    int64_t EndTimestamp;
} EOS_Ecom_Entitlement;

#define EOS_ECOM_CHECKOUTENTRY_API_LATEST 1
typedef struct EOS_Ecom_CheckoutEntry {
    int32_t ApiVersion;
    const char* OfferId;
} EOS_Ecom_CheckoutEntry;

#define EOS_ECOM_CHECKOUT_MAX_ENTRIES 10
#define EOS_ECOM_CHECKOUT_API_LATEST 1
typedef struct EOS_Ecom_CheckoutOptions {
    int32_t ApiVersion;
    EOS_EpicAccountId LocalUserId;
    const char* OverrideCatalogNamespace;
    uint32_t EntryCount;
    const EOS_Ecom_CheckoutEntry* Entries;
} EOS_Ecom_CheckoutOptions;

typedef struct EOS_Ecom_CheckoutCallbackInfo {
    /* EOS_Canceled when the player closed the store overlay. */
    EOS_EResult ResultCode;
    void* ClientData;
    EOS_EpicAccountId LocalUserId;
    const char* TransactionId;
} EOS_Ecom_CheckoutCallbackInfo;

typedef void(EOS_CALL* EOS_Ecom_OnCheckoutCallback)(const EOS_Ecom_CheckoutCallbackInfo* Data);

#define EOS_ECOM_COPYTRANSACTIONBYID_API_LATEST 1
typedef struct EOS_Ecom_CopyTransactionByIdOptions {
    int32_t ApiVersion;
    EOS_EpicAccountId LocalUserId;
    const char* TransactionId;
} EOS_Ecom_CopyTransactionByIdOptions;

#define EOS_ECOM_TRANSACTION_COPYENTITLEMENTBYINDEX_API_LATEST 1
typedef struct EOS_Ecom_Transaction_CopyEntitlementByIndexOptions {
    int32_t ApiVersion;
    uint32_t EntitlementIndex;
} EOS_Ecom_Transaction_CopyEntitlementByIndexOptions;

#define EOS_ECOM_QUERYENTITLEMENTS_API_LATEST 2
typedef struct EOS_Ecom_QueryEntitlementsOptions {
    int32_t ApiVersion;
    EOS_EpicAccountId LocalUserId;
    const EOS_Ecom_EntitlementName* EntitlementNames;
    /* 0: every entitlement. */
    uint32_t EntitlementNameCount;
    EOS_Bool bIncludeRedeemed;
} EOS_Ecom_QueryEntitlementsOptions;

typedef struct EOS_Ecom_QueryEntitlementsCallbackInfo {
    EOS_EResult ResultCode;
    void* ClientData;
    EOS_EpicAccountId LocalUserId;
} EOS_Ecom_QueryEntitlementsCallbackInfo;

typedef void(EOS_CALL* EOS_Ecom_OnQueryEntitlementsCallback)(
    const EOS_Ecom_QueryEntitlementsCallbackInfo* Data);

#define EOS_ECOM_GETENTITLEMENTSCOUNT_API_LATEST 1
typedef struct EOS_Ecom_GetEntitlementsCountOptions {
    int32_t ApiVersion;
    EOS_EpicAccountId LocalUserId;
} EOS_Ecom_GetEntitlementsCountOptions;

#define EOS_ECOM_COPYENTITLEMENTBYINDEX_API_LATEST 1
typedef struct EOS_Ecom_CopyEntitlementByIndexOptions {
    int32_t ApiVersion;
    EOS_EpicAccountId LocalUserId;
    uint32_t EntitlementIndex;
} EOS_Ecom_CopyEntitlementByIndexOptions;

#define EOS_ECOM_REDEEMENTITLEMENTS_MAX_IDS 32
#define EOS_ECOM_REDEEMENTITLEMENTS_API_LATEST 2
typedef struct EOS_Ecom_RedeemEntitlementsOptions {
    int32_t ApiVersion;
    EOS_EpicAccountId LocalUserId;
    uint32_t EntitlementIdCount;
    EOS_Ecom_EntitlementId* EntitlementIds;
} EOS_Ecom_RedeemEntitlementsOptions;

typedef struct EOS_Ecom_RedeemEntitlementsCallbackInfo {
    EOS_EResult ResultCode;
    void* ClientData;
    EOS_EpicAccountId LocalUserId;
    uint32_t RedeemedEntitlementIdsCount;
} EOS_Ecom_RedeemEntitlementsCallbackInfo;

typedef void(EOS_CALL* EOS_Ecom_OnRedeemEntitlementsCallback)(
    const EOS_Ecom_RedeemEntitlementsCallbackInfo* Data);

/* What a store sells is an offer; an offer holds one or more catalogue items,
 * and a purchase grants one entitlement per item: its CatalogItemId is the
 * item's id and its EntitlementName the item's entitlement name, never the
 * offer's id. */
typedef enum EOS_EEcomItemType {
    EOS_EIT_Durable = 0,
    EOS_EIT_Consumable = 1,
    EOS_EIT_Other = 2
} EOS_EEcomItemType;

#define EOS_ECOM_CATALOGITEM_API_LATEST 1
typedef struct EOS_Ecom_CatalogItem {
    int32_t ApiVersion;
    /* The catalogue's namespace of the item. */
    const char* CatalogNamespace;
    /* The item's id: an entitlement granted by it carries it as CatalogItemId. */
    EOS_Ecom_CatalogItemId Id;
    /* The entitlement name an entitlement granted by the item carries. Not
     * unique: several items may share one name as a group. */
    EOS_Ecom_EntitlementName EntitlementName;
    const char* TitleText;
    const char* DescriptionText;
    const char* LongDescriptionText;
    const char* TechnicalDetailsText;
    const char* DeveloperText;
    EOS_EEcomItemType ItemType;
    /* -1: the entitlement granted by the item does not end. */
    int64_t EntitlementEndTimestamp;
} EOS_Ecom_CatalogItem;

#define EOS_ECOM_QUERYOFFERS_API_LATEST 1
typedef struct EOS_Ecom_QueryOffersOptions {
    int32_t ApiVersion;
    EOS_EpicAccountId LocalUserId;
    /* Null: the game's own catalogue namespace. */
    const char* OverrideCatalogNamespace;
} EOS_Ecom_QueryOffersOptions;

typedef struct EOS_Ecom_QueryOffersCallbackInfo {
    EOS_EResult ResultCode;
    void* ClientData;
    EOS_EpicAccountId LocalUserId;
} EOS_Ecom_QueryOffersCallbackInfo;

typedef void(EOS_CALL* EOS_Ecom_OnQueryOffersCallback)(
    const EOS_Ecom_QueryOffersCallbackInfo* Data);

#define EOS_ECOM_GETOFFERITEMCOUNT_API_LATEST 1
typedef struct EOS_Ecom_GetOfferItemCountOptions {
    int32_t ApiVersion;
    EOS_EpicAccountId LocalUserId;
    const char* OfferId;
} EOS_Ecom_GetOfferItemCountOptions;

#define EOS_ECOM_COPYOFFERITEMBYINDEX_API_LATEST 1
typedef struct EOS_Ecom_CopyOfferItemByIndexOptions {
    int32_t ApiVersion;
    EOS_EpicAccountId LocalUserId;
    const char* OfferId;
    uint32_t ItemIndex;
} EOS_Ecom_CopyOfferItemByIndexOptions;

/* The completions below run once, inside a later EOS_Platform_Tick. */
/* A real store charges while its overlay is open: the payment can be taken
 * some ticks before the completion reports it, so a game that dies in
 * between has paid without hearing of it. */
EOS_DECLARE_FUNC(void)
EOS_Ecom_Checkout(EOS_HEcom Handle, const EOS_Ecom_CheckoutOptions* Options, void* ClientData,
                  const EOS_Ecom_OnCheckoutCallback CompletionDelegate);

/* Free the transaction with EOS_Ecom_Transaction_Release. */
EOS_DECLARE_FUNC(EOS_EResult)
EOS_Ecom_CopyTransactionById(EOS_HEcom Handle, const EOS_Ecom_CopyTransactionByIdOptions* Options,
                             EOS_Ecom_HTransaction* OutTransaction);
EOS_DECLARE_FUNC(EOS_EResult)
EOS_Ecom_Transaction_CopyEntitlementByIndex(
    EOS_Ecom_HTransaction Handle, const EOS_Ecom_Transaction_CopyEntitlementByIndexOptions* Options,
    EOS_Ecom_Entitlement** OutEntitlement);
EOS_DECLARE_FUNC(void) EOS_Ecom_Transaction_Release(EOS_Ecom_HTransaction Transaction);

EOS_DECLARE_FUNC(void)
EOS_Ecom_QueryEntitlements(EOS_HEcom Handle, const EOS_Ecom_QueryEntitlementsOptions* Options,
                           void* ClientData,
                           const EOS_Ecom_OnQueryEntitlementsCallback CompletionDelegate);

/* Entitlements cached by the last query for the account. */
EOS_DECLARE_FUNC(uint32_t)
EOS_Ecom_GetEntitlementsCount(EOS_HEcom Handle,
                              const EOS_Ecom_GetEntitlementsCountOptions* Options);

/* EOS_Success, EOS_Ecom_EntitlementStale (the copy is still made),
 * EOS_InvalidParameters or EOS_NotFound. Free the copy with
 * EOS_Ecom_Entitlement_Release. */
EOS_DECLARE_FUNC(EOS_EResult)
EOS_Ecom_CopyEntitlementByIndex(EOS_HEcom Handle,
                                const EOS_Ecom_CopyEntitlementByIndexOptions* Options,
                                EOS_Ecom_Entitlement** OutEntitlement);
EOS_DECLARE_FUNC(void) EOS_Ecom_Entitlement_Release(EOS_Ecom_Entitlement* Entitlement);

EOS_DECLARE_FUNC(void)
EOS_Ecom_RedeemEntitlements(EOS_HEcom Handle, const EOS_Ecom_RedeemEntitlementsOptions* Options,
                            void* ClientData,
                            const EOS_Ecom_OnRedeemEntitlementsCallback CompletionDelegate);

/* Fills the account's offer cache with the catalogue's offers and their
 * items; the completion runs inside a later tick. */
EOS_DECLARE_FUNC(void)
EOS_Ecom_QueryOffers(EOS_HEcom Handle, const EOS_Ecom_QueryOffersOptions* Options, void* ClientData,
                     const EOS_Ecom_OnQueryOffersCallback CompletionDelegate);

/* Items of an offer in the cache the last successful EOS_Ecom_QueryOffers of
 * the account filled; 0 before one, or for an offer it did not list. */
EOS_DECLARE_FUNC(uint32_t)
EOS_Ecom_GetOfferItemCount(EOS_HEcom Handle, const EOS_Ecom_GetOfferItemCountOptions* Options);

/* One item of a cached offer: EOS_Success, EOS_Ecom_CatalogItemStale (the
 * copy is still made), EOS_InvalidParameters for a null out parameter, or
 * EOS_NotFound for an item or offer not in the cache. Free the copy with
 * EOS_Ecom_CatalogItem_Release. */
EOS_DECLARE_FUNC(EOS_EResult)
EOS_Ecom_CopyOfferItemByIndex(EOS_HEcom Handle, const EOS_Ecom_CopyOfferItemByIndexOptions* Options,
                              EOS_Ecom_CatalogItem** OutItem);
EOS_DECLARE_FUNC(void) EOS_Ecom_CatalogItem_Release(EOS_Ecom_CatalogItem* CatalogItem);

EOS_EXTERN_C_END

#endif /* EOS_ECOM_H */
