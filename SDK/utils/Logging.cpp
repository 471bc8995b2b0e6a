#include <atomic>
#include <memory>
#include <string>

#include "platform/Platform.h"
#include "utils/Log.h"
#include "utils/Redact.h"

INITIALIZE_EASYLOGGINGPP

namespace VorlSdk {

namespace {

// Threads the SDK does not join (login, settlement) may still log while the
// process exits; holding one more reference keeps the logger's storage alive
// past the destruction of the library's globals.
const auto* const g_keepLoggerStorage = new el::base::type::StoragePointer(el::base::elStorage);

// Every line passes here on its way to the file and the console: secrets by
// name are masked and the line is cut to its bound, whatever the caller
// logged (a game's texts, EOS's own messages, replies), from the first line
// of the process on.
class BoundedLogBuilder final : public el::base::DefaultLogBuilder {
public:
    el::base::type::string_t build(const el::LogMessage* message,
                                   bool appendNewLine) const override {
        return LogText(DefaultLogBuilder::build(message, appendNewLine));
    }
};

// A full log file is kept as the one previous file, replacing the one
// before; the library then starts the file afresh. Runs under the logger's
// lock, with the file closed.
void KeepPreviousLog(const char* fileName, std::size_t) {
    if (fileName == nullptr) return;
    Platform::ReplaceFileAtomically(fileName, std::string(fileName) + kPreviousLogSuffix,
                                    Platform::Durability::kAtomic);
}

// The library's default configuration, as every setup starts from, with the
// file's bound.
el::Configurations DefaultConfiguration() {
    el::Configurations conf;
    conf.setToDefault();
    conf.setGlobally(el::ConfigurationType::MaxLogFileSize, std::to_string(kMaxLogFileBytes));
    return conf;
}

// The library's flags, the line builder and the roll-over are plain fields
// that every line reads; they are set once here, while the library loads and
// no other thread can be logging. The logger keeps the library's default
// format until the first SetupLogging.
const bool g_loggerPrepared = [] {
    el::Loggers::addFlag(el::LoggingFlag::NewLineForContainer);
    el::Helpers::installPreRollOutCallback(KeepPreviousLog);
    el::Logger* logger = el::Loggers::getLogger("default");
    logger->setLogBuilder(std::make_shared<BoundedLogBuilder>());
    el::Loggers::reconfigureLogger(logger, DefaultConfiguration());
    return true;
}();

// The library's default configuration has every level on.
std::atomic<bool> g_loggingEnabled{true};

}  // namespace

void SetupLogging(bool enabled) {
    (void)g_keepLoggerStorage;
    (void)g_loggerPrepared;
    el::Configurations conf = DefaultConfiguration();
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
