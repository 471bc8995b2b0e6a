// POSIX side of the demo's process handling.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Process.h"

extern char** environ;

namespace VorlDemo {

namespace {

class PosixProcess : public Process {
public:
    PosixProcess(pid_t pid, int outFd) : pid_(pid), outFd_(outFd) {}
    ~PosixProcess() override {
        if (outFd_ >= 0) ::close(outFd_);
        if (!exited_) {
            Stop();
            Wait();
        }
    }

    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout) override {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const size_t newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (outFd_ < 0 || left.count() <= 0) return std::nullopt;
            pollfd fd{outFd_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[512];
            const ssize_t n = ::read(outFd_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    int Wait() override {
        if (exited_) return status_;
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

    void Stop() override {
        if (!exited_) ::kill(pid_, SIGTERM);
    }

private:
    pid_t pid_;
    int outFd_;
    std::string buffer_;
    bool exited_ = false;
    int status_ = -1;
};

}  // namespace

std::unique_ptr<Process> Process::Start(const Launch& launch, std::string& error) {
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : launch.env)
        env[name] = value;
    std::vector<std::string> envText;
    for (const auto& [name, value] : env)
        envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : envText)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = launch.argv;
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const bool capture = launch.out == Stream::kCapture || launch.err == Stream::kCapture;
    int pipeFds[2] = {-1, -1};
    if (capture && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto& [stream, fd] : {std::pair{launch.out, 1}, std::pair{launch.err, 2}}) {
        if (stream == Stream::kCapture) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], fd);
        if (stream == Stream::kNull)
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
    }
    // The working folder is the child's own: the parent stays where it is.
    if (!launch.workDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, launch.workDir.c_str());
    }
    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (capture) ::close(pipeFds[1]);
    if (result != 0) {
        if (capture) ::close(pipeFds[0]);
        error = std::string("cannot start ") + argv[0] + ": " + std::strerror(result);
        return nullptr;
    }
    return std::make_unique<PosixProcess>(pid, capture ? pipeFds[0] : -1);
}

std::string ProgramPath() {
    char path[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::string ProgramFolder() {
    return std::filesystem::u8path(ProgramPath()).parent_path().u8string();
}

std::string MakeScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorl-demo-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    return made != nullptr ? std::string(made) : std::string();
}

bool OutputIsTerminal() { return ::isatty(1) == 1; }

int UnusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 9;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 9;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

}  // namespace VorlDemo
