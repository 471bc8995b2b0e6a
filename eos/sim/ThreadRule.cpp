#include "ThreadRule.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "SimEngine.h"

#ifndef VORL_EOS_SIM_STRICT
#error "VORL_EOS_SIM_STRICT must be set by the build"
#endif

namespace EosSim::detail {

namespace {

struct RuleState {
    std::mutex mutex;
    bool strict = VORL_EOS_SIM_STRICT;
    bool active = false;     // a platform was created
    std::thread::id owner;   // the platform's thread
    std::thread::id inside;  // the thread inside the SDK, while depth > 0
    int depth = 0;
};

RuleState& Rule() {
    static RuleState* const rule = new RuleState();
    return *rule;
}

std::string IdText(std::thread::id id) {
    std::ostringstream text;
    text << id;
    return text.str();
}

}  // namespace

EntryCheck::EntryCheck(const char* function, Kind kind) {
    const std::thread::id self = std::this_thread::get_id();
    std::string broken;
    bool strict = true;
    {
        RuleState& rule = Rule();
        std::lock_guard<std::mutex> lock(rule.mutex);
        strict = rule.strict;
        if (rule.active) {
            if (rule.depth > 0 && rule.inside != self) {
                broken = std::string(function) + " called on thread " + IdText(self) +
                         " while thread " + IdText(rule.inside) + " is inside the SDK";
            } else if (kind == Kind::kTick) {
                rule.owner = self;
            } else if (rule.owner != self) {
                broken = std::string(function) + " called on thread " + IdText(self) +
                         ", but the platform's thread is " + IdText(rule.owner);
            }
        }
        if (broken.empty()) {
            rule.inside = self;
            ++rule.depth;
            allowed_ = true;
            return;
        }
    }
    if (strict) {
        std::fprintf(stderr, "EOS simulator: one-thread rule broken: %s\n", broken.c_str());
        std::fflush(stderr);
        std::abort();
    }
    Emit(EOS_LOG_Error, kLogCategory, "one-thread rule broken: " + broken);
}

EntryCheck::~EntryCheck() {
    if (!allowed_) return;
    RuleState& rule = Rule();
    std::lock_guard<std::mutex> lock(rule.mutex);
    // A reset in the meantime started the count afresh.
    if (rule.depth > 0) --rule.depth;
}

void AdoptPlatformThread() {
    RuleState& rule = Rule();
    std::lock_guard<std::mutex> lock(rule.mutex);
    rule.active = true;
    rule.owner = std::this_thread::get_id();
}

void ResetThreadRule() {
    RuleState& rule = Rule();
    std::lock_guard<std::mutex> lock(rule.mutex);
    rule.strict = VORL_EOS_SIM_STRICT;
    rule.active = false;
    rule.owner = std::thread::id();
    rule.inside = std::thread::id();
    rule.depth = 0;
}

void SetStrictThreadRule(bool strict) {
    RuleState& rule = Rule();
    std::lock_guard<std::mutex> lock(rule.mutex);
    rule.strict = strict;
}

}  // namespace EosSim::detail
