/* vorlsdk: the plain C layer, for every game, compiler and language binding.
 *
 * The same SDK as VorlSdk.h behind undecorated names and plain types, so it
 * does not depend on the game being built with the SDK's compiler and C++
 * runtime. Texts are UTF-8; NULL reads as an empty text. The texts handed to
 * a callback are valid during the call only; copy what you keep. `user`
 * comes back to the callback unchanged.
 *
 * Threads: by default (VORL_DISPATCH_IMMEDIATE) a callback runs on whichever
 * thread produced the result, as the C++ exports do. After
 * vorl_set_dispatch(VORL_DISPATCH_ON_UPDATE) every result waits in a queue
 * and is delivered inside vorl_update, on the thread that calls it, in the
 * order the results arrived; results that arrive while vorl_update runs wait
 * for the next call. After vorl_exit nothing is delivered any more.
 */
#ifndef VORLSDK_C_H
#define VORLSDK_C_H

#if defined(_WIN32)
#define VORL_C_CALL __cdecl
#if defined(VORLSDK_BUILDING)
#define VORL_C_API __declspec(dllexport)
#else
#define VORL_C_API __declspec(dllimport)
#endif
#else
#define VORL_C_CALL
#define VORL_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void(VORL_C_CALL* vorl_callback)(int code, const char* message, const char* data,
                                         void* user);

/* UTF-8; NULL or "" = complete it during init. */
typedef struct vorl_game_info {
    const char* product_name;
    const char* product_version;
    const char* product_id;
    const char* client_id;
    const char* client_secret;
    const char* sandbox_id;
    const char* deployment_id;
} vorl_game_info;

enum { VORL_DISPATCH_IMMEDIATE = 0, VORL_DISPATCH_ON_UPDATE = 1 };

/* The SDK version text, static storage. */
VORL_C_API const char* VORL_C_CALL vorl_version(void);
/* 0 on success, -1 for an unknown mode. */
VORL_C_API int VORL_C_CALL vorl_set_dispatch(int mode);
VORL_C_API void VORL_C_CALL vorl_init(const char* app_id, const char* app_key, vorl_callback cb,
                                      void* user);
VORL_C_API void VORL_C_CALL vorl_init_with_game_info(const char* app_id, const char* app_key,
                                                     const vorl_game_info* info, vorl_callback cb,
                                                     void* user);
VORL_C_API void VORL_C_CALL vorl_login(vorl_callback cb, void* user);
VORL_C_API void VORL_C_CALL vorl_query_products(vorl_callback cb, void* user);
VORL_C_API void VORL_C_CALL vorl_call_pay(const char* product_id, const char* ext_info,
                                          vorl_callback cb, void* user);
/* A NaN value sends the event without a value. */
VORL_C_API void VORL_C_CALL vorl_post_event(const char* name, const char* params_json,
                                            double value);
VORL_C_API void VORL_C_CALL vorl_set_server_id(const char* id);
VORL_C_API void VORL_C_CALL vorl_set_game_user_id(const char* id);
VORL_C_API void VORL_C_CALL vorl_set_nickname(const char* name);
VORL_C_API void VORL_C_CALL vorl_set_level(int level);
/* One EOS tick; with VORL_DISPATCH_ON_UPDATE also delivers the queued results. */
VORL_C_API void VORL_C_CALL vorl_update(void);
VORL_C_API void VORL_C_CALL vorl_exit(void);

#ifdef __cplusplus
}
#endif

#endif /* VORLSDK_C_H */
