#include "utils/VorlConfigUtils.h"

#include <iostream>

#include "platform/Platform.h"
#include "src/CVorlCore.h"  // upward: the application configuration path reads the app id
#include "utils/AtomicFile.h"
#include "utils/Log.h"

namespace VorlSdk {

namespace {

const char kFallbackDataFolder[] = "C:/VorlEpicExeSdk";

// The event counter is written on the game's thread for every event, so it
// does not wait for the disk: a crash never repeats an order (the replace is
// atomic), a power cut may repeat a few, which only affects analytics. The
// client id and the attribution flag can be made again, too.
constexpr Platform::Durability kConfigDurability = Platform::Durability::kAtomic;

// True when the directory exists afterwards. Another thread or process may
// create it at the same moment; that counts as success.
bool EnsureDirectory(const std::string& path) {
    if (Platform::IsDirectory(path)) return true;
    return Platform::MakeDirectory(path) == Platform::CreateDirResult::kCreated ||
           Platform::IsDirectory(path);
}

std::string PathOf(bool shared) {
    return shared ? VorlConfigUtils::GetSharedConfigPath() : VorlConfigUtils::GetAppConfigPath();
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

Json ParseDocument(const std::optional<std::string>& contents, bool shared) {
    if (!contents) return VorlConfigUtils::DefaultDocument(shared);
    return Normalise(ParseOrDiscarded(*contents), shared);
}

}  // namespace

std::string VorlConfigUtils::GetDataFolder() {
    std::optional<std::string> localAppData = Platform::LocalAppDataFolder();
    if (!localAppData) {
        std::cout << "无法获取AppData\\Local路径" << std::endl;
        return kFallbackDataFolder;
    }
    std::string folder = *localAppData + Platform::PathSeparator() + "VorlEpicExeSdk";
    if (!Platform::CreateDataFolder(folder)) {
        std::cout << "无法创建文件夹" << std::endl;
        return kFallbackDataFolder;
    }
    return folder;
}

std::string VorlConfigUtils::GetAppConfigPath() {
    const std::string dataFolder = GetDataFolder();
    std::string folder = dataFolder + "/" + CVorlCore::Instance()->GetGlobalParams().appId;
    if (!EnsureDirectory(folder)) {
        LOG(ERROR) << "Cant Create Path:" << folder << ", Be Default:" << dataFolder;
        folder = dataFolder;
    }
    return folder + "/" + "AppConf";
}

std::string VorlConfigUtils::GetSharedConfigPath() { return GetDataFolder() + "/" + "SharedConf"; }

Json VorlConfigUtils::DefaultDocument(bool shared) {
    if (shared) return Json{{"ClientId", ""}};
    return Json{{"AttributionFlag", 0}, {"EventOrder", 0}};
}

Json VorlConfigUtils::ReadConfigJson(bool shared) {
    return ParseDocument(AtomicFile::Read(PathOf(shared)), shared);
}

void VorlConfigUtils::WriteCofnigJson(Json doc, bool shared) {
    const std::string text = DumpCompact(doc);
    if (!AtomicFile::Write(PathOf(shared), text, kConfigDurability)) return;
    LOG(INFO) << "Write Config Json Success. " << text;
}

Json VorlConfigUtils::UpdateConfigJson(bool shared, const std::function<bool(Json& doc)>& change) {
    Json result;
    bool wrote = false;
    std::string text;
    bool ok = AtomicFile::Update(
        PathOf(shared),
        [&](const std::optional<std::string>& contents) -> std::optional<std::string> {
            result = ParseDocument(contents, shared);
            if (!change(result)) return std::nullopt;
            text = DumpCompact(result);
            wrote = true;
            return text;
        },
        kConfigDurability);
    if (wrote && ok) LOG(INFO) << "Write Config Json Success. " << text;
    return result;
}

}  // namespace VorlSdk
