#include "Transcript.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <sstream>

namespace VorlDemo {

namespace {
const char kBold[] = "\x1b[1m";
const char kGreen[] = "\x1b[32m";
const char kRed[] = "\x1b[31m";
const char kCyan[] = "\x1b[36m";
const char kDim[] = "\x1b[2m";
}  // namespace

std::string Transcript::Paint(const char* colour, const std::string& text) const {
    return colour_ ? colour + text + "\x1b[0m" : text;
}

void Transcript::Line(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fputs((text + "\n").c_str(), out_);
    std::fflush(out_);
}

void Transcript::Heading(const std::string& text) { Line("\n" + Paint(kBold, "== " + text)); }

void Transcript::Step(int number, const std::string& text) {
    Line(Paint(kCyan, "[" + std::to_string(number) + "] ") + text);
}

void Transcript::Note(const std::string& text) { Line(Paint(kDim, "    " + text)); }

void Transcript::Callback(int number, const std::string& thread, int code,
                          const std::string& message, const std::string& data, bool expected) {
    std::ostringstream out;
    out << "    <- callback #" << number << " on " << thread << ": "
        << Paint(expected ? kGreen : kRed, std::to_string(code)) << " \"" << message << "\"";
    if (!data.empty()) {
        const nlohmann::json parsed = nlohmann::json::parse(data, nullptr, false);
        std::string shown =
            parsed.is_discarded()
                ? data
                : parsed.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        std::string indented;
        std::istringstream lines(shown);
        for (std::string line; std::getline(lines, line);)
            indented += "\n       " + line;
        out << Paint(kDim, indented);
    }
    if (!expected) out << "  " << Paint(kRed, "(not what this step expects)");
    Line(out.str());
}

void Transcript::Problem(const std::string& text) { Line(Paint(kRed, "!! " + text)); }

void Transcript::Good(const std::string& text) { Line(Paint(kGreen, text)); }

void Transcript::Raw(const std::string& text) { Line(text); }

}  // namespace VorlDemo
