// Windows side of the demo's process handling.
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <filesystem>
#include <random>

#include "Process.h"

namespace VorlDemo {

namespace {

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          size);
    return wide;
}

std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                          nullptr, nullptr);
    return utf8;
}

// One argument quoted the way CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

class WinProcess : public Process {
public:
    WinProcess(HANDLE process, HANDLE out) : process_(process), out_(out) {}
    ~WinProcess() override {
        if (out_ != nullptr) ::CloseHandle(out_);
        if (!exited_) {
            Stop();
            Wait();
        }
        ::CloseHandle(process_);
    }

    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout) override {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const size_t newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            if (out_ == nullptr || std::chrono::steady_clock::now() >= end) return std::nullopt;
            DWORD available = 0;
            if (!::PeekNamedPipe(out_, nullptr, 0, nullptr, &available, nullptr)) {
                return std::nullopt;
            }
            if (available == 0) {
                ::Sleep(20);
                continue;
            }
            char chunk[512];
            DWORD read = 0;
            if (!::ReadFile(out_, chunk, sizeof chunk, &read, nullptr) || read == 0) {
                return std::nullopt;
            }
            buffer_.append(chunk, read);
        }
    }

    int Wait() override {
        if (!exited_) {
            ::WaitForSingleObject(process_, INFINITE);
            DWORD code = 1;
            ::GetExitCodeProcess(process_, &code);
            status_ = static_cast<int>(code);
            exited_ = true;
        }
        return status_;
    }

    void Stop() override {
        if (!exited_) ::TerminateProcess(process_, 1);
    }

private:
    HANDLE process_;
    HANDLE out_;
    std::string buffer_;
    bool exited_ = false;
    int status_ = -1;
};

}  // namespace

std::unique_ptr<Process> Process::Start(const Launch& launch, std::string& error) {
    std::wstring commandLine;
    for (const std::string& arg : launch.argv)
        commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Wide(arg));
    // The demo's environment with the launch's changes: a sorted block of
    // NUL-terminated entries, as CreateProcessW wants it.
    std::map<std::wstring, std::wstring> env;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
            const std::wstring text = entry;
            const size_t equals = text.find(L'=', 1);
            if (equals != std::wstring::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
        }
        ::FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : launch.env)
        env[Wide(name)] = Wide(value);
    std::wstring envBlock;
    for (const auto& [name, value] : env)
        envBlock += name + L"=" + value + L'\0';
    envBlock += L'\0';

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    const bool capture = launch.out == Stream::kCapture || launch.err == Stream::kCapture;
    if (capture) {
        if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
            error = "cannot make a pipe";
            return nullptr;
        }
        ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    }
    HANDLE nul = nullptr;
    if (launch.out == Stream::kNull || launch.err == Stream::kNull) {
        nul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                            nullptr);
    }
    auto target = [&](Stream stream, HANDLE inherited) {
        return stream == Stream::kCapture ? writeEnd : stream == Stream::kNull ? nul : inherited;
    };
    startup.hStdOutput = target(launch.out, startup.hStdOutput);
    startup.hStdError = target(launch.err, startup.hStdError);
    PROCESS_INFORMATION info{};
    const std::wstring workDir = Wide(launch.workDir);
    const BOOL started = ::CreateProcessW(
        nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
        envBlock.data(), workDir.empty() ? nullptr : workDir.c_str(), &startup, &info);
    if (writeEnd != nullptr) ::CloseHandle(writeEnd);
    if (nul != nullptr) ::CloseHandle(nul);
    if (!started) {
        if (readEnd != nullptr) ::CloseHandle(readEnd);
        error = "cannot start " + launch.argv.at(0);
        return nullptr;
    }
    ::CloseHandle(info.hThread);
    return std::make_unique<WinProcess>(info.hProcess, readEnd);
}

std::string ProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return Narrow(path);
        }
        path.resize(path.size() * 2);
    }
}

std::string ProgramFolder() {
    return std::filesystem::u8path(ProgramPath()).parent_path().u8string();
}

std::string MakeScratchFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const auto folder =
            std::filesystem::temp_directory_path() / ("vorl-demo-" + std::to_string(random()));
        std::error_code ec;
        if (std::filesystem::create_directory(folder, ec)) return folder.u8string();
    }
    return std::string();
}

bool OutputIsTerminal() { return ::_isatty(_fileno(stdout)) != 0; }

int UnusedPort() {
    // Port 9 (discard) has no listener on a game's machine; a refused
    // connection is all the offline run needs.
    return 9;
}

}  // namespace VorlDemo
