/* Types and helpers used by several EOS interfaces: results, account ids. */
#ifndef EOS_COMMON_H
#define EOS_COMMON_H

#include "eos_base.h"
#include "eos_result.h"

EOS_EXTERN_C_BEGIN

/* An Epic account, valid for the life of the platform that reported it. */
typedef struct EOS_EpicAccountIdDetails* EOS_EpicAccountId;

/* Longest printed account id, without the terminating NUL. */
#define EOS_EPICACCOUNTID_MAX_LENGTH 32

/* The enumerator's own name ("EOS_Success") as static text; never null. */
EOS_DECLARE_FUNC(const char*) EOS_EResult_ToString(EOS_EResult Result);

/* Prints an account id. On success *InOutBufferLength becomes the bytes
 * written including the NUL. EOS_InvalidParameters for null arguments,
 * EOS_InvalidUser for an invalid id, EOS_LimitExceeded for a short buffer. */
EOS_DECLARE_FUNC(EOS_EResult)
EOS_EpicAccountId_ToString(EOS_EpicAccountId AccountId, char* OutBuffer,
                           int32_t* InOutBufferLength);

EOS_EXTERN_C_END

#endif /* EOS_COMMON_H */
