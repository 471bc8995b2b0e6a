/* A C game built against an installed SDK alone: it links, loads, finds the
 * EOS library beside the SDK, and answers. It starts the SDK with no
 * publisher server in reach and prints every callback, one line each
 * ("code message"). It exits 0 when the SDK is of the version given as its
 * argument and answered as such a start must: -401 before Init, then Init's
 * relayed request failure (-502) and its own -402 (without the server's
 * configuration EOS has no product id). */
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <vorlsdk/vorlsdk_c.h>

enum { kMaxAnswers = 8 };

static int g_codes[kMaxAnswers];
static int g_answers;
static int g_marker;
static int g_foreign_user;

static void on_result(int code, const char* message, const char* data, void* user) {
    (void)data;
    if (user != &g_marker) g_foreign_user = 1;
    printf("%d %s\n", code, message);
    fflush(stdout);
    if (g_answers < kMaxAnswers) g_codes[g_answers] = code;
    g_answers++;
}

int main(int argc, char** argv) {
    const char* version = vorl_version();
    printf("vorlsdk %s\n", version);
    if (argc < 2 || strcmp(version, argv[1]) != 0) {
        printf("expected version %s\n", argc < 2 ? "(none given)" : argv[1]);
        return 1;
    }
    /* Every answer arrives inside vorl_update, on this thread, in order. */
    vorl_set_dispatch(VORL_DISPATCH_ON_UPDATE);
    vorl_login(on_result, &g_marker);
    vorl_init("10001", "sandbox-app-key-10001", on_result, &g_marker);
    /* Init has answered before it returns; the answers wait for the pump. */
    const time_t deadline = time(NULL) + 60;
    while (g_answers < 3 && time(NULL) < deadline)
        vorl_update();
    vorl_exit();
    return g_answers == 3 && g_codes[0] == -401 && g_codes[1] == -502 && g_codes[2] == -402 &&
                   !g_foreign_user
               ? 0
               : 1;
}
