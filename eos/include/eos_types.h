/* Handles of the platform and its interfaces, and the platform options. */
#ifndef EOS_TYPES_H
#define EOS_TYPES_H

#include "eos_common.h"

EOS_EXTERN_C_BEGIN

typedef struct EOS_PlatformHandle* EOS_HPlatform;
typedef struct EOS_AuthHandle* EOS_HAuth;
typedef struct EOS_ConnectHandle* EOS_HConnect;
typedef struct EOS_EcomHandle* EOS_HEcom;
typedef struct EOS_IntegratedPlatformOptionsContainerHandle*
    EOS_HIntegratedPlatformOptionsContainer;

#define EOS_PF_WINDOWS_ENABLE_OVERLAY_D3D9 0x00010
#define EOS_PF_WINDOWS_ENABLE_OVERLAY_D3D10 0x00020
#define EOS_PF_WINDOWS_ENABLE_OVERLAY_OPENGL 0x00040

typedef struct EOS_Platform_ClientCredentials {
    const char* ClientId;
    const char* ClientSecret;
} EOS_Platform_ClientCredentials;

typedef enum EOS_ERTCBackgroundMode {
    EOS_RTCBM_LeaveRooms = 0,
    EOS_RTCBM_KeepRoomsAlive = 1
} EOS_ERTCBackgroundMode;

#define EOS_PLATFORM_RTCOPTIONS_API_LATEST 2
typedef struct EOS_Platform_RTCOptions {
    int32_t ApiVersion;
    /* EOS_Windows_RTCOptions on Windows (Windows/eos_Windows.h). */
    void* PlatformSpecificOptions;
    EOS_ERTCBackgroundMode BackgroundMode;
} EOS_Platform_RTCOptions;

#define EOS_PLATFORM_OPTIONS_API_LATEST 14
typedef struct EOS_Platform_Options {
    int32_t ApiVersion;
    void* Reserved;
    const char* ProductId;
    const char* SandboxId;
    EOS_Platform_ClientCredentials ClientCredentials;
    EOS_Bool bIsServer;
    const char* EncryptionKey;
    const char* OverrideCountryCode;
    const char* OverrideLocaleCode;
    const char* DeploymentId;
    uint64_t Flags;
    const char* CacheDirectory;
    /* 0: all pending work in every tick. */
    uint32_t TickBudgetInMilliseconds;
    const EOS_Platform_RTCOptions* RTCOptions;
    EOS_HIntegratedPlatformOptionsContainer IntegratedPlatformOptionsContainerHandle;
    const void* SystemSpecificOptions;
    /* Null: the SDK's default timeout. */
    double* TaskNetworkTimeoutSeconds;
} EOS_Platform_Options;

EOS_EXTERN_C_END

#endif /* EOS_TYPES_H */
