/* The SDK's own log messages, handed to a callback of the application. */
#ifndef EOS_LOGGING_H
#define EOS_LOGGING_H

#include "eos_common.h"

EOS_EXTERN_C_BEGIN

typedef enum EOS_ELogLevel {
    EOS_LOG_Off = 0,
    EOS_LOG_Fatal = 100,
    EOS_LOG_Error = 200,
    EOS_LOG_Warning = 300,
    EOS_LOG_Info = 400,
    EOS_LOG_Verbose = 500,
    EOS_LOG_VeryVerbose = 600
} EOS_ELogLevel;

typedef enum EOS_ELogCategory { EOS_LC_ALL_CATEGORIES = 0x7fffffff } EOS_ELogCategory;

typedef struct EOS_LogMessage {
    const char* Category;
    const char* Message;
    EOS_ELogLevel Level;
} EOS_LogMessage;

/* The message is valid only during the call. */
typedef void(EOS_CALL* EOS_LogMessageFunc)(const EOS_LogMessage* Message);

/* EOS_NotConfigured before EOS_Initialize. */
EOS_DECLARE_FUNC(EOS_EResult) EOS_Logging_SetCallback(EOS_LogMessageFunc Callback);

EOS_DECLARE_FUNC(EOS_EResult)
EOS_Logging_SetLogLevel(EOS_ELogCategory LogCategory, EOS_ELogLevel LogLevel);

EOS_EXTERN_C_END

#endif /* EOS_LOGGING_H */
