/* A C game that loads the SDK at run time, as an engine's plugin loader
 * does: it opens the library, calls Init, Login (with a few updates, so the
 * login is under way) and Exit, closes the library, and then goes on for a
 * while without calling it. Nothing of the SDK may run once Exit has
 * returned: a thread still in the unloaded library would crash the process,
 * and a callback would be counted.
 *
 *   vorl_dlclose_game LIBRARY APPID APPKEY [-LAUNCH-ARGUMENT...]
 *
 * Exits 0, or 1 with the reason on standard error. Arguments that start with
 * "-" are launch arguments for the SDK, which reads its process's command
 * line itself. */
#include <dlfcn.h>
#include <stdio.h>
#include <time.h>

#include "vorlsdk/vorlsdk_c.h"

typedef void (*init_fn)(const char*, const char*, vorl_callback, void*);
typedef void (*login_fn)(vorl_callback, void*);
typedef void (*void_fn)(void);

static volatile int g_exited = 0;
static volatile int g_after_exit = 0;
static volatile int g_answers = 0;

static void on_result(int code, const char* message, const char* data, void* user) {
    (void)code;
    (void)message;
    (void)data;
    (void)user;
    ++g_answers;
    if (g_exited) ++g_after_exit;
}

/* The SDK keeps its process-wide objects for the whole process, by design;
 * once the library is unloaded, LeakSanitizer (sanitizer builds) would count
 * them as leaks of this program. This hook is its documented way to skip
 * the check; other builds never call it. */
int __lsan_is_turned_off(void);
int __lsan_is_turned_off(void) { return 1; }

static void pause_ms(long ms) {
    struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&wait, NULL);
}

int main(int argc, char** argv) {
    const char* positional[3] = {NULL, NULL, NULL};
    int count = 0;
    for (int a = 1; a < argc && count < 3; ++a) {
        if (argv[a][0] != '-') positional[count++] = argv[a];
    }
    if (count < 3) {
        fprintf(stderr, "usage: %s LIBRARY APPID APPKEY [-LAUNCH-ARGUMENT...]\n", argv[0]);
        return 1;
    }
    void* library = dlopen(positional[0], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    /* POSIX's way of taking a function from dlsym without an object-to-
     * function pointer cast. */
    init_fn init = NULL;
    login_fn login = NULL;
    void_fn update = NULL;
    void_fn leave = NULL;
    *(void**)(&init) = dlsym(library, "vorl_init");
    *(void**)(&login) = dlsym(library, "vorl_login");
    *(void**)(&update) = dlsym(library, "vorl_update");
    *(void**)(&leave) = dlsym(library, "vorl_exit");
    if (init == NULL || login == NULL || update == NULL || leave == NULL) {
        fprintf(stderr, "dlsym: a vorl_ function is missing\n");
        return 1;
    }
    init(positional[1], positional[2], on_result, NULL);
    login(on_result, NULL);
    /* A few frames: the Epic login runs, the account login goes out. */
    for (int frame = 0; frame < 20; ++frame) {
        update();
        pause_ms(5);
    }
    leave();
    g_exited = 1;
    if (dlclose(library) != 0) {
        fprintf(stderr, "dlclose: %s\n", dlerror());
        return 1;
    }
    /* The game goes on without the library. */
    pause_ms(1500);
    if (g_after_exit != 0) {
        fprintf(stderr, "%d callbacks after vorl_exit returned\n", g_after_exit);
        return 1;
    }
    printf("{\"answers\":%d}\n", g_answers);
    return 0;
}
