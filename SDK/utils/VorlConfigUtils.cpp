#include "utils/VorlConfigUtils.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/Console.h"
#include "platform/Platform.h"
#include "utils/AtomicFile.h"
#include "utils/Identity.h"
#include "utils/Log.h"
#include "utils/Redact.h"

namespace VorlSdk {

namespace {

// Not flushed. The event counter's reservations run on a thread of their
// own, but the game's first event of a start, and a burst that outruns the
// reserved block, wait for one: a crash never repeats an order (the replace
// is atomic), a power cut may repeat the orders of the last block, which
// only affects analytics. The client id and the attribution flag can be made
// again, too.
constexpr Platform::Durability kConfigDurability = Platform::Durability::kAtomic;

// The application file is the current application's (Identity).
std::string PathOf(bool shared) {
    return shared ? VorlConfigUtils::GetSharedConfigPath()
                  : VorlConfigUtils::GetAppConfigPath(Identity::Instance().Params().appId);
}

// Applies the sound reading of a configuration document: anything but an
// object is the default document, and a known key of another type takes its
// default value, so callers' typed lookups cannot fail.
Json Normalise(Json doc, bool shared) {
    Json defaults = VorlConfigUtils::DefaultDocument(shared);
    if (!doc.is_object()) return defaults;
    for (auto& [key, value] : defaults.items()) {
        auto it = doc.find(key);
        if (it == doc.end()) continue;
        bool sameType = value.is_string() ? it->is_string() : it->is_number_integer();
        if (!sameType) *it = value;
    }
    return doc;
}

// Says once per file and process that a file could not be read: its values
// then live in memory, and the file is left for a later start to read.
void ReportUnreadable(const std::string& path) {
    static std::mutex mutex;
    static auto* reported = new std::set<std::string>();
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!reported->insert(path).second) return;
    }
    LOG(ERROR) << "Cant Read Config File:" << path
               << ", it is left as it is and its values are kept in memory";
}

Json ParseDocument(const AtomicFile::Contents& contents, bool shared, const std::string& path) {
    if (contents.status == Platform::ReadStatus::kUnreadable) ReportUnreadable(path);
    if (!contents.ok()) return VorlConfigUtils::DefaultDocument(shared);
    return Normalise(ParseOrDiscarded(contents.text), shared);
}

struct UpdateResult {
    Json document;
    bool stored = false;  // the file holds what the change asked for
};

UpdateResult UpdateFile(const std::string& path, bool shared,
                        const std::function<bool(Json& doc)>& change) {
    UpdateResult result;
    if (path.empty()) {
        result.document = VorlConfigUtils::DefaultDocument(shared);
        change(result.document);
        return result;
    }
    std::string text;
    const AtomicFile::Outcome outcome = AtomicFile::Update(
        path, VorlConfigUtils::kMaxConfigFileBytes,
        [&](const AtomicFile::Contents& contents, std::string& next) {
            result.document = ParseDocument(contents, shared, path);
            if (!change(result.document)) return false;
            text = DumpCompact(result.document);
            next = text;
            return true;
        },
        kConfigDurability);
    if (outcome == AtomicFile::Outcome::kWritten) {
        result.stored = true;
        LOG(INFO) << "Write Config Json Success. " << ForLog(text);
    }
    return result;
}

}  // namespace

std::string VorlConfigUtils::PlainFolderNameProblem(const std::string& name) {
    if (name.empty()) return "it is empty";
    if (name == "." || name == "..") return "\"" + name + "\" names no folder of its own";
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\') return "it holds a path separator";
        if (c == ':') return "it holds a colon (a drive or stream name)";
        if (byte < 0x20 || byte == 0x7F) return "it holds a control character";
        if (std::strchr("<>\"|?*", c) != nullptr) return "it holds a character Windows refuses";
    }
    // Bytes, as the file system counts a name: 100 CJK characters are 300.
    if (name.size() > kMaxFolderNameBytes) {
        return "it is longer than " + std::to_string(kMaxFolderNameBytes) + " bytes of UTF-8";
    }
    if (name.back() == '.' || name.back() == ' ') return "it ends in a dot or a space";
    return "";
}

namespace {

// The fallback folder where the system has one; otherwise says, once, that
// nothing will be stored, and answers empty text.
std::string FallbackDataFolder() {
    if (std::optional<std::string> fallback = Platform::FallbackDataFolder()) return *fallback;
    // Said once, the first time it can be: not while logging is off.
    static std::atomic<bool> said{false};
    if (IsLoggingEnabled() && !said.exchange(true)) {
        LOG(ERROR) << "No data folder: neither XDG_DATA_HOME nor HOME nor the user's home in the "
                      "password database gives one that can be made; nothing is stored";
    }
    return "";
}

}  // namespace

std::string VorlConfigUtils::GetDataFolder() {
    std::optional<std::string> localAppData = Platform::LocalAppDataFolder();
    if (!localAppData) {
        Console::Out("无法获取AppData\\Local路径");
        return FallbackDataFolder();
    }
    std::string folder = *localAppData + Platform::PathSeparator() + "VorlEpicExeSdk";
    if (!Platform::CreateDataFolder(folder)) {
        Console::Out("无法创建文件夹");
        return FallbackDataFolder();
    }
    return folder;
}

std::string VorlConfigUtils::GetAppConfigPath(const std::string& appId) {
    // Init refuses such an id; nothing is ever read or written for one.
    if (!appId.empty() && !PlainFolderNameProblem(appId).empty()) return "";
    const std::string dataFolder = GetDataFolder();
    if (dataFolder.empty()) return "";
    std::string folder = dataFolder + "/" + appId;
    // Only the app's own level is made: the data folder exists, unless it is
    // Windows' fallback, which is never created.
    if (!Platform::IsDirectory(dataFolder) || !Platform::CreateDirectories(folder)) {
        LOG(ERROR) << "Cant Create Path:" << folder << ", Be Default:" << dataFolder;
        folder = dataFolder;
    }
    return folder + "/" + "AppConf";
}

std::string VorlConfigUtils::GetSharedConfigPath() {
    const std::string dataFolder = GetDataFolder();
    return dataFolder.empty() ? std::string() : dataFolder + "/" + "SharedConf";
}

Json VorlConfigUtils::DefaultDocument(bool shared) {
    if (shared) return Json{{"ClientId", ""}};
    return Json{{"AttributionFlag", 0}, {"EventOrder", 0}};
}

Json VorlConfigUtils::ReadConfigJson(bool shared) {
    const std::string path = PathOf(shared);
    if (path.empty()) return DefaultDocument(shared);
    return ParseDocument(AtomicFile::Read(path, kMaxConfigFileBytes), shared, path);
}

void VorlConfigUtils::WriteCofnigJson(Json doc, bool shared) {
    UpdateConfigJson(shared, [&doc](Json& current) {
        current = std::move(doc);
        return true;
    });
}

Json VorlConfigUtils::UpdateConfigJson(bool shared, const std::function<bool(Json& doc)>& change) {
    return UpdateFile(PathOf(shared), shared, change).document;
}

bool VorlConfigUtils::UpdateAppConfigJson(const std::string& appId,
                                          const std::function<bool(Json& doc)>& change) {
    return UpdateFile(GetAppConfigPath(appId), false, change).stored;
}

}  // namespace VorlSdk
