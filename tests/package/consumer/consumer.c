/* A C game against the installed package: it links, loads and answers. */
#include <stdio.h>
#include <string.h>
#include <vorlsdk/vorlsdk_c.h>

static int g_code;
static const void* g_user;
static char g_message[64];

static void on_result(int code, const char* message, const char* data, void* user) {
    (void)data;
    g_code = code;
    g_user = user;
    snprintf(g_message, sizeof g_message, "%s", message);
}

int main(void) {
    static int marker;
    printf("vorlsdk %s\n", vorl_version());
    vorl_login(on_result, &marker);
    printf("login before init: %d %s\n", g_code, g_message);
    vorl_exit();
    return g_code == VORL_E_NOT_INIT && g_user == &marker && strcmp(g_message, "Sdk Not Init.") == 0
               ? 0
               : 1;
}
