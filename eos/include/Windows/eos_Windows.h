/* Windows-only platform options. */
#ifndef EOS_WINDOWS_H
#define EOS_WINDOWS_H

#include "../eos_base.h"

EOS_EXTERN_C_BEGIN

#define EOS_WINDOWS_RTCOPTIONS_API_LATEST 1
typedef struct EOS_Windows_RTCOptions {
    int32_t ApiVersion;
    /* Full path of xaudio2_9redist.dll, used by voice chat. */
    const char* XAudio29DllPath;
} EOS_Windows_RTCOptions;

EOS_EXTERN_C_END

#endif /* EOS_WINDOWS_H */
