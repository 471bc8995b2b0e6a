// The demo's readable transcript: steps, callbacks with their data and the
// thread they arrived on, and a summary. Colour only on a terminal.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace VorlDemo {

class Transcript {
public:
    // Lines go to `out`; colour is for a terminal.
    Transcript(std::FILE* out, bool colour) : out_(out), colour_(colour) {}

    void Heading(const std::string& text);
    void Step(int number, const std::string& text);
    void Note(const std::string& text);
    // One callback: its number, the thread it came on, code, message and
    // data (JSON pretty-printed), and whether it was what the step expected.
    void Callback(int number, const std::string& thread, int code, const std::string& message,
                  const std::string& data, bool expected);
    void Problem(const std::string& text);
    void Good(const std::string& text);
    // A line printed as it stands (the game's, passed on by the launcher).
    void Raw(const std::string& text);

private:
    std::string Paint(const char* colour, const std::string& text) const;
    void Line(const std::string& text);

    std::FILE* out_;
    bool colour_;
    std::mutex mutex_;
};

}  // namespace VorlDemo
