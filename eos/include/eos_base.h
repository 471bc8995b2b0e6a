/* Conventions shared by every EOS declaration: C linkage, the calling
 * convention of the vendor's 32-bit Windows binaries, and the boolean type. */
#ifndef EOS_BASE_H
#define EOS_BASE_H

#include <stddef.h>
#include <stdint.h>

/* The vendor's 32-bit Windows DLL uses __stdcall for every entry point and
 * callback; everywhere else the platform's default convention applies. */
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#define EOS_CALL __stdcall
#else
#define EOS_CALL
#endif

#ifdef __cplusplus
#define EOS_EXTERN_C_BEGIN extern "C" {
#define EOS_EXTERN_C_END }
#else
#define EOS_EXTERN_C_BEGIN
#define EOS_EXTERN_C_END
#endif

/* Every function is an export of the EOS library. On Windows the library's
 * module-definition file names them; elsewhere the declaration makes them
 * visible, whatever visibility the library's code is compiled with. */
#if defined(_WIN32)
#define EOS_API
#else
#define EOS_API __attribute__((visibility("default")))
#endif

#define EOS_DECLARE_FUNC(return_type) EOS_API return_type EOS_CALL

typedef int32_t EOS_Bool;
#define EOS_TRUE 1
#define EOS_FALSE 0

#endif /* EOS_BASE_H */
