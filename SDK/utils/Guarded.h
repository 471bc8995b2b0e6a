// Runs code at a boundary that no exception may cross (an export, an EOS
// completion): an exception is logged with the name of the place and goes no
// further.
#pragma once

#include <exception>

#include "utils/Log.h"

namespace VorlSdk {

template <typename Body>
void Guarded(const char* name, Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        try {
            LOG(ERROR) << name << " failed: " << e.what();
        } catch (...) {
        }
    } catch (...) {
        try {
            LOG(ERROR) << name << " failed";
        } catch (...) {
        }
    }
}

}  // namespace VorlSdk
