#include "src/CVorlTrack.h"

#include <cmath>

#include "http/CVorlApi.h"
#include "platform/Platform.h"
#include "platform/TextConv.h"
#include "src/CVorlCore.h"
#include "src/EventRules.h"
#include "utils/Log.h"
#include "utils/Redact.h"

namespace VorlSdk {

namespace {

constexpr size_t kSelfPrefixLength = sizeof(EventRules::kSelfPrefix) - 1;

std::string OrUnknown(const std::string& value) { return value.empty() ? "_unknown" : value; }

std::string OsVersionText() {
    std::optional<Platform::OsVersion> version = Platform::GetOsVersion();
    if (!version) return "_unknown";
    if (version->systemName == "Windows") {
        return CVorlTrack::WindowsVersionName(version->major, version->minor, version->build);
    }
    return version->systemName + " " + version->release;
}

}  // namespace

CVorlTrack* CVorlTrack::Instance() {
    static CVorlTrack* const track = new CVorlTrack(nullptr);
    return track;
}

CVorlTrack::CVorlTrack(const CVorlApi* api) : api_(api) {}

std::string CVorlTrack::TimeZoneText(long biasMinutes) {
    const long hours = -(biasMinutes / 60);
    return "UTC" + std::string(hours > 0 ? "+" : "") + std::to_string(hours);
}

std::string CVorlTrack::WindowsVersionName(uint32_t major, uint32_t minor, uint32_t build) {
    if (major >= 10 && build > 22000) return "Windows 11";
    if (major == 10 && minor == 0) return "Windows 10";
    if (major == 6 && minor == 3) return "Windows 8.1";
    if (major == 6 && minor == 2) return "Windows 8";
    if (major == 6 && minor == 1) return "Windows 7";
    return "_unknown";
}

void CVorlTrack::Init() {
    const GlobalParams g = CVorlCore::Instance()->GetGlobalParams();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        builtInEvents_ = EventRules::BuiltInEvents();
        rules_ = EventRules::RuleTable();
        context_.appId = g.appId;
        context_.deviceId = g.clientId;
        context_.fingerId = g.clientId;
        context_.platform = g.runPlatform;
        context_.gamePlatform = g.gamePlatform;
        context_.sdkVersion = g.sdkVer;
        context_.sdkType = g.sdkType;
    }
    refreshUserId();
    refreshUserInfo();

    const Platform::DesktopSize desktop = Platform::GetDesktopSize();
    const std::string resolution =
        std::to_string(desktop.width) + "x" + std::to_string(desktop.height);
    const std::optional<long> bias = Platform::TimeZoneBiasMinutes();
    const std::string osVersion = OsVersionText();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        context_.resolution = resolution;
        if (bias) context_.timeZone = TimeZoneText(*bias);
        context_.osVersion = osVersion;
    }
    if (bias) LOG(INFO) << "TimeZone UTC：" << *bias;
    LOG(INFO) << "OS Version：" << osVersion;
}

void CVorlTrack::refreshUserId() {
    // The core holds decimal text; anything else reads as no user.
    int64_t userId = -1;
    try {
        userId = std::stoll(CVorlCore::Instance()->GetUserId());
    } catch (const std::exception&) {
    }
    std::lock_guard<std::mutex> lock(mutex_);
    context_.userId = userId;
}

void CVorlTrack::refreshUserInfo() {
    const GameUserInfo user = CVorlCore::Instance()->GetGameUser();
    std::lock_guard<std::mutex> lock(mutex_);
    context_.serverId = OrUnknown(user.serverId);
    context_.gameUserId = OrUnknown(user.gameUserId);
    context_.nickname = OrUnknown(user.nickName);
    context_.level = user.level;
}

CVorlTrack::Context CVorlTrack::GetContext() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return context_;
}

std::string CVorlTrack::nextEventOrder() {
    return "n" + std::to_string(eventOrders_.Next(CVorlCore::Instance()->GetGlobalParams().appId));
}

bool CVorlTrack::FinishEventOrders(std::chrono::milliseconds timeout) {
    return eventOrders_.Finish(timeout);
}

EventOrderCounter::Stats CVorlTrack::EventOrderStats() const { return eventOrders_.GetStats(); }

std::string CVorlTrack::normalizeEventName(const std::string& eventName) const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (builtInEvents_.count(eventName) != 0) return eventName;
    }
    if (eventName.size() > kSelfPrefixLength &&
        eventName.compare(0, kSelfPrefixLength, EventRules::kSelfPrefix) == 0) {
        return eventName;
    }
    return EventRules::kSelfPrefix + eventName;
}

void CVorlTrack::CheckEventAndParams(const std::string& eventName, std::string eventParams) const {
    Json rule;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = rules_.find(eventName);
        if (it == rules_.end()) return;
        rule = *it;
    }
    LOG(INFO) << "Star Check Event Name:" << eventName << ",Params:" << ForLog(eventParams);
    const Json params = EventRules::ReadParams(eventParams);
    if (params.is_discarded()) {
        LOG(ERROR) << "Event Check Param Error, Params Not Json:" << ForLog(eventParams);
        return;
    }
    for (const auto& [name, typeWord] : rule.items()) {
        if (!params.is_object() || !params.contains(name)) {
            LOG(ERROR) << "Check Event Error, Not Contain Musted Param, Name:" << name;
        } else if (!EventRules::RequiredValueHolds(name, params.at(name))) {
            LOG(ERROR) << "Check Event Error, Param Value Incorrect, Name:" << name
                       << ", Value:" << ForLog(DumpCompact(params.at(name)));
        }
    }
}

Json CVorlTrack::EventBody(const std::string& eventName, const std::string& eventParams,
                           double value, const std::string& eventOrder) const {
    const Context c = GetContext();
    Json body = Json::object();
    body["appId"] = c.appId;
    body["deviceId"] = c.deviceId;
    body["fingerId"] = c.fingerId;
    body["platform"] = c.platform;
    body["gamePlatform"] = c.gamePlatform;
    body["userId"] = c.userId;
    body["serverId"] = c.serverId;
    body["gameUserId"] = c.gameUserId;
    body["sdkVersion"] = c.sdkVersion;
    body["sdkType"] = c.sdkType;
    body["sdkTime"] = Platform::UnixTime100ns() / 10000;
    body["eventOrder"] = eventOrder;
    body["event"] = normalizeEventName(eventName);
    // JSON has no infinity either: only a finite value is a value.
    if (std::isfinite(value)) body["value"] = value;

    if (!EventRules::IsIdentifier(eventName)) {
        LOG(ERROR) << "Post Event Name Error:" << ForLog(eventName);
    }

    Json context = {{"os", c.osVersion}, {"resolution", c.resolution}, {"tz", c.timeZone}};
    if (EventRules::CarriesLevel(eventName)) {
        context["level"] = c.level;
    }
    if (!eventParams.empty()) {
        Json params = EventRules::ReadParams(eventParams);
        // Parameters that are JSON but not an object have no members to add.
        if (!params.is_object()) {
            LOG(ERROR) << "Post Event Param Error, Not Valid JSON:" << ForLog(eventParams);
        } else {
            for (auto& [key, member] : params.items()) {
                if (!EventRules::IsIdentifier(key)) {
                    LOG(ERROR) << "Post Event Param Error:" << ForLog(key);
                }
                context[key] = std::move(member);
            }
        }
    }
    body["context"] = std::move(context);
    return body;
}

void CVorlTrack::PostEvent(const std::string& eventName, const std::string& eventParams,
                           double value) {
    // The counter first: every call consumes one number whatever follows.
    const std::string eventOrder = nextEventOrder();
    const Json body = EventBody(eventName, eventParams, value, eventOrder);
    CheckEventAndParams(eventName, eventParams);
    const CVorlApi& api = api_ != nullptr ? *api_ : *CVorlApi::Instance();
    api.RequestTrack(DumpCompact(body), [](HttpResp resp) {
        LOG(DEBUG) << "Post Event resp: " << ForLog(ToUtf8(resp.data));
    });
}

}  // namespace VorlSdk
