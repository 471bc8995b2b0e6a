// The SDK's log file as a test reads it back. Each test's process starts in
// a folder of its own (in-own-folder), where the library opens the file.
// The file rolls over at its bound (the previous one kept as vorllog.log.1),
// so a line written a moment ago may already be in the previous file: both
// are read, oldest first. A test whose process logs elsewhere names the folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace VorlSdk::test {

inline std::string LogFileText(const std::filesystem::path& folder = {}) {
    std::string text;
    for (const char* name : {"vorllog.log.1", "vorllog.log"}) {
        // Text mode: Windows writes the file with CR LF line ends.
        std::ifstream in(folder / name);
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
}

}  // namespace VorlSdk::test
