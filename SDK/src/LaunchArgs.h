// The launch arguments the Epic launcher gives the game (exchange code, EOS
// sandbox and deployment ids), read from the process command line.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace VorlSdk {

// Name-to-value store of the command line's arguments. A name is a token
// starting with one or more of "-", ",", ";", "\"; a name without a value
// holds "__FLAG__". The first occurrence of a name wins, so parsing the same
// command line again changes nothing. Names are case-sensitive.
//
// Parse and GetArg are safe to call from several threads.
class LaunchArgs {
public:
    // The process-wide store, created on first use.
    static LaunchArgs& Instance();

    LaunchArgs() = default;
    LaunchArgs(const LaunchArgs&) = delete;
    LaunchArgs& operator=(const LaunchArgs&) = delete;

    // Remembers the command line and adds its arguments to the store.
    void Parse(const std::wstring& commandLine);

    // The argument's value, or empty text when the name was never given.
    std::wstring GetArg(const std::wstring& name) const;

    // The command line last given to Parse.
    std::wstring CommandLine() const;

    static constexpr const wchar_t* kFlagValue = L"__FLAG__";

private:
    mutable std::mutex mutex_;
    std::wstring commandLine_;
    std::map<std::wstring, std::wstring> args_;
};

}  // namespace VorlSdk
