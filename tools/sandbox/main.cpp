// vorl-sandbox: a local stand-in for the publisher's API.
//
// Prints "listening <url>" on standard output once it accepts connections;
// everything else (one line per API request, problems) goes to standard
// error. SIGINT and SIGTERM stop it; it exits 0 after a clean stop, 2 after
// a usage or configuration error and 1 when it cannot start.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "Certificates.h"
#include "HttpFront.h"
#include "Options.h"
#include "SandboxApi.h"
#include "SandboxConfig.h"
#include "StateStore.h"

using namespace VorlSandbox;

namespace {

int Fail(int status, const std::string& message) {
    std::fprintf(stderr, "vorl-sandbox: %s\n", message.c_str());
    return status;
}

// Two sandboxes sharing a state folder would overwrite each other's state.
// The lock lasts as long as the process (the descriptor is never closed).
bool LockStateFolder(const std::string& dir) {
    const int fd = ::open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

std::string UrlHost(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = ParseOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "vorl-sandbox: %s\n%s", error.c_str(), UsageText());
        return 2;
    }
    if (options->help) {
        std::fputs(UsageText(), stdout);
        return 0;
    }

    // A client that hangs up early must not kill the server, and the stop
    // signals are taken by one thread (blocked here, before any other starts).
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const std::string& dir = options->stateDir;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);  // it holds the CA's private key
    if (!std::filesystem::is_directory(dir)) return Fail(1, "cannot create " + dir);
    if (!LockStateFolder(dir)) return Fail(1, "another vorl-sandbox is using " + dir);

    const std::string configPath =
        options->configPath.empty() ? DefaultConfigPath() : options->configPath;
    auto config = LoadConfig(configPath, error);
    if (!config) return Fail(2, error);

    StateStore store(dir + "/state.sqlite");
    if (!store.Open(error)) return Fail(1, error);

    std::optional<ServerIdentity> identity;
    if (!options->plainHttp) {
        identity = LoadOrCreateServerIdentity(dir, error);
        if (!identity) return Fail(1, error);
    }

    SandboxApi api(std::move(*config), store, options->keepBytes);
    HttpFront front(api, identity ? &*identity : nullptr, options->keepBytes);
    if (!front.Valid()) return Fail(1, "cannot set up TLS with the certificate in " + dir);
    const int port = front.Bind(options->host, options->port);
    if (port < 0) {
        return Fail(1, "cannot listen on " + options->host + ":" + std::to_string(options->port));
    }

    std::printf("listening %s://%s:%d\n", options->plainHttp ? "http" : "https",
                UrlHost(options->host).c_str(), port);
    std::fflush(stdout);

    std::thread signalWaiter([&front, &stopSignals] {
        int received = 0;
        sigwait(&stopSignals, &received);
        front.Stop();
    });
    const bool served = front.Serve();
    // Wake the waiter when serving ended without a signal.
    pthread_kill(signalWaiter.native_handle(), SIGTERM);
    signalWaiter.join();
    return served ? 0 : Fail(1, "the server stopped unexpectedly");
}
