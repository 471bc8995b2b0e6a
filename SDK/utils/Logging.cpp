#include <atomic>
#include <memory>

#include "utils/Log.h"

INITIALIZE_EASYLOGGINGPP

namespace VorlSdk {

namespace {

// Threads the SDK does not join (login, settlement) may still log while the
// process exits; holding one more reference keeps the logger's storage alive
// past the destruction of the library's globals.
const auto* const g_keepLoggerStorage = new el::base::type::StoragePointer(el::base::elStorage);

// The library's flags are plain fields that every line reads; they are set
// once here, while the library loads and no other thread can be logging.
const bool g_flagsSet = [] {
    el::Loggers::addFlag(el::LoggingFlag::NewLineForContainer);
    return true;
}();

// The library's default configuration has every level on.
std::atomic<bool> g_loggingEnabled{true};

}  // namespace

void SetupLogging(bool enabled) {
    (void)g_keepLoggerStorage;
    (void)g_flagsSet;
    el::Configurations conf;
    conf.setToDefault();
    conf.setGlobally(el::ConfigurationType::Format, "%datetime [%level]: %msg");
    conf.setGlobally(el::ConfigurationType::Enabled, enabled ? "true" : "false");
    // The library reconfigures a logger without the locks that writing a line
    // takes, so a line written meanwhile could read a half-replaced
    // configuration. Holding them in the writers' order (logger, then the
    // global dispatch lock) makes the two exclusive.
    el::Logger* logger = el::Loggers::getLogger("default");
    logger->acquireLock();
    {
        el::base::threading::ScopedLock dispatchLock(ELPP->lock());
        el::Loggers::reconfigureLogger(logger, conf);
    }
    logger->releaseLock();
    g_loggingEnabled.store(enabled);
}

bool IsLoggingEnabled() { return g_loggingEnabled.load(std::memory_order_relaxed); }

}  // namespace VorlSdk
