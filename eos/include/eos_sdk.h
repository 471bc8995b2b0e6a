/* The EOS platform: creation, the tick that runs completions, interfaces. */
#ifndef EOS_SDK_H
#define EOS_SDK_H

#include "eos_common.h"
#include "eos_init.h"
#include "eos_types.h"

EOS_EXTERN_C_BEGIN

/* The SDK is not thread safe. Once a platform exists, every call must come
 * from the platform's thread: the one that created it until its first
 * EOS_Platform_Tick, then the one that ticks it. No two calls may overlap. */

/* Null on failure. */
EOS_DECLARE_FUNC(EOS_HPlatform) EOS_Platform_Create(const EOS_Platform_Options* Options);

/* Runs the completions that are due, on the calling thread. */
EOS_DECLARE_FUNC(void) EOS_Platform_Tick(EOS_HPlatform Handle);

/* Once per platform, before EOS_Shutdown. */
EOS_DECLARE_FUNC(void) EOS_Platform_Release(EOS_HPlatform Handle);

EOS_DECLARE_FUNC(EOS_HAuth) EOS_Platform_GetAuthInterface(EOS_HPlatform Handle);
EOS_DECLARE_FUNC(EOS_HConnect) EOS_Platform_GetConnectInterface(EOS_HPlatform Handle);
EOS_DECLARE_FUNC(EOS_HEcom) EOS_Platform_GetEcomInterface(EOS_HPlatform Handle);

EOS_EXTERN_C_END

#endif /* EOS_SDK_H */
