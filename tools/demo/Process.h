// Starting and stopping the programs the demo plays with: the sandbox, and
// the demo itself as the game the launcher starts. One implementation per
// platform (Process_posix.cpp, Process_win.cpp), chosen by the build.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VorlDemo {

enum class Stream { kInherit, kNull, kCapture };

class Process {
public:
    struct Launch {
        std::vector<std::string> argv;  // argv[0] is the program's path
        // Added to (or replacing in) the demo's own environment.
        std::map<std::string, std::string> env;
        std::string workDir;  // empty: the demo's own
        // Where the program's standard output and standard error go; at most
        // one of them is captured (read with ReadLine).
        Stream out = Stream::kInherit;
        Stream err = Stream::kInherit;
    };

    // Starts a program; null when it cannot be started.
    static std::unique_ptr<Process> Start(const Launch& launch, std::string& error);
    virtual ~Process() = default;

    // The next line of the captured stream, or nullopt at its end or when
    // `timeout` passes first.
    virtual std::optional<std::string> ReadLine(std::chrono::milliseconds timeout) = 0;
    // Waits for the end; the exit code (128 + N after signal N).
    virtual int Wait() = 0;
    // Asks the program to stop (SIGTERM, or the end of the process on Windows).
    virtual void Stop() = 0;
};

// The folder of the running program.
std::string ProgramFolder();
// The running program's own path.
std::string ProgramPath();
// A new, empty scratch folder.
std::string MakeScratchFolder();
// True when standard output is a terminal (colour is used only then).
bool OutputIsTerminal();
// A loopback TCP port nothing listens on at the moment.
int UnusedPort();

}  // namespace VorlDemo
