#include <atomic>
#include <memory>

#include "src/Log.h"

INITIALIZE_EASYLOGGINGPP

namespace VorlSdk {

namespace {

// Threads the SDK does not join (login, settlement) may still log while the
// process exits; holding one more reference keeps the logger's storage alive
// past the destruction of the library's globals.
const auto* const g_keepLoggerStorage = new el::base::type::StoragePointer(el::base::elStorage);

// The library's default configuration has every level on.
std::atomic<bool> g_loggingEnabled{true};

}  // namespace

void SetupLogging(bool enabled) {
    (void)g_keepLoggerStorage;
    el::Loggers::addFlag(el::LoggingFlag::NewLineForContainer);
    el::Configurations conf;
    conf.setToDefault();
    conf.setGlobally(el::ConfigurationType::Format, "%datetime [%level]: %msg");
    conf.setGlobally(el::ConfigurationType::Enabled, enabled ? "true" : "false");
    el::Loggers::reconfigureLogger("default", conf);
    g_loggingEnabled.store(enabled);
}

bool IsLoggingEnabled() { return g_loggingEnabled.load(std::memory_order_relaxed); }

}  // namespace VorlSdk
