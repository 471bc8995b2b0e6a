/* A C game built against an installed SDK alone: it links, loads, finds the
 * EOS library beside the SDK, and answers. It starts the SDK with no
 * publisher server in reach and prints every callback, one line each
 * ("code message"). It exits 0 when the SDK is of the version given as its
 * first argument and answered as such a start must: VORL_E_NOT_INIT before
 * Init, then Init's relayed request failure (VORL_E_TRANSPORT) and its own
 * VORL_E_EPIC_INIT (without the server's configuration EOS has no product
 * id).
 *
 *   consumer VERSION [DEV_SERVER]
 * With DEV_SERVER it first asks for that development server
 * (vorl_set_dev_server) and prints the answer on a line of its own,
 * "dev server: CODE". */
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
    if (argc > 2) printf("dev server: %d\n", vorl_set_dev_server(argv[2], NULL));
    /* Every answer arrives inside vorl_update, on this thread, in order. */
    vorl_set_dispatch(VORL_DISPATCH_ON_UPDATE);
    vorl_login(on_result, &g_marker);
    vorl_init("10001", "sandbox-app-key-10001", on_result, &g_marker);
    /* Init has answered before it returns; the answers wait for the pump. */
    const time_t deadline = time(NULL) + 60;
    while (g_answers < 3 && time(NULL) < deadline)
        vorl_update();
    vorl_exit();
    return g_answers == 3 && g_codes[0] == VORL_E_NOT_INIT && g_codes[1] == VORL_E_TRANSPORT &&
                   g_codes[2] == VORL_E_EPIC_INIT && !g_foreign_user
               ? 0
               : 1;
}
