// What the fuzz targets share: a property check that the fuzzer reports as a
// crash, and a scratch data folder for the targets that touch the disk.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "src/CVorlCore.h"
#include "utils/Log.h"

// Ends the run with the broken property's text, so the fuzzer keeps the
// input that broke it.
#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

namespace VorlSdk::fuzz {

// Fuzzed inputs would fill the log file; nobody reads it here.
inline void QuietLog() { SetupLogging(false); }

// A fresh folder under the system's temporary folder, made once per process
// and removed at its normal exit, that the SDK takes as its local app-data
// folder (XDG_DATA_HOME). Returns the SDK's data folder inside it.
inline std::filesystem::path ScratchDataHome() {
    // Never destroyed: the clean-up at exit still reads it.
    static const std::filesystem::path* const home = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vorlsdk-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
        auto* path = new std::filesystem::path(pattern);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*home, ec);
        });
        return path;
    }();
    return *home / "VorlEpicExeSdk";
}

// Sets the core's app id, which names the application's folder.
inline void SetAppId(const std::string& appId) {
    GlobalParams params = CVorlCore::Instance()->GetGlobalParams();
    params.appId = appId;
    CVorlCore::Instance()->SetGlobalParams(params);
}

}  // namespace VorlSdk::fuzz
