// The launch arguments the Epic launcher gives the game (exchange code, EOS
// sandbox and deployment ids), read from the process command line, and the
// completion of the EOS settings from game, launch arguments and server
// configuration.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "src/CVorlCore.h"
#include "utils/Json.h"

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

// Completes the empty fields of `gameInfo` (a field the game filled always
// wins): the sandbox and deployment ids from the launch arguments
// "epicsandboxid" and "epicdeploymentid", the product version "1.0.0", and
// the product name, product id and client credentials from the top level of
// the configuration document ("epicGameName", "epicProductId",
// "epicClientCredentialsId", "epicClientCredentialsSecret"). A document that
// is null, discarded or not an object, and a key that is not a text, leave
// the field empty. Then starts EOS with the record and returns
// EpicSdkService::init's answer.
bool FillEosGameInfo(EosGameInfo& gameInfo, const Json& config,
                     const LaunchArgs& args = LaunchArgs::Instance());

// The same for the game's shared record; a null pointer is treated as a
// record with every field empty.
bool FillEosGameInfo(const std::shared_ptr<EosGameInfo>& gameInfo, const Json& config,
                     const LaunchArgs& args = LaunchArgs::Instance());

}  // namespace VorlSdk
