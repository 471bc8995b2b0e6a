// Event tracking: the tracking context (identity, user and device fields that
// every event carries), the persistent event counter, and event posting with
// the checks of the tracking vocabulary (EventRules.h).
//
// One instance per process, with empty fields until Init; events may be
// posted before. Every member is safe to use from several threads: the
// context is guarded by a mutex and copied out, and the event orders come
// from memory, from blocks reserved ahead in the application configuration
// file (EventOrderCounter), so posting an event never touches the disk on the
// caller's thread and concurrent events never repeat a number.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "src/EventOrderCounter.h"
#include "utils/Json.h"

namespace VorlSdk {

class CVorlApi;

class CVorlTrack {
public:
    // The fields every event carries.
    struct Context {
        std::string deviceId;
        std::string appId;
        std::string platform;
        std::string gamePlatform;
        std::string fingerId;
        int64_t userId = -1;
        std::string serverId;
        std::string gameUserId;
        std::string sdkVersion;
        std::string sdkType;
        std::string nickname;
        int32_t level = 0;
        std::string timeZone;
        std::string osVersion;
        std::string resolution;
    };

    // The process's tracking object, posting through the process's API table.
    static CVorlTrack* Instance();

    // A tracking object posting through `api` (tests), or, when null,
    // through the process's API table, taken at the first event: the
    // setters reach this object before the game may have set its
    // development server.
    explicit CVorlTrack(const CVorlApi* api);

    // Builds the vocabulary and fills the whole context from the core and
    // the device (resolution, time zone, OS version).
    void Init();
    // Copies the core's account user id.
    void refreshUserId();
    // Copies the core's server id, game user id, nickname and level.
    void refreshUserInfo();
    // The next order of the current app id's sequence, "n<k>" (see
    // EventOrderCounter). It never goes back within the process, also when
    // the file cannot be read or written, and it stops at the largest 64-bit
    // value.
    std::string nextEventOrder();
    // At a clean exit: gives the unused rest of the reserved orders back, in
    // at most `timeout` (EventOrderCounter::Finish).
    bool FinishEventOrders(std::chrono::milliseconds timeout);
    // How many orders were handed out, and how many callers waited for them.
    EventOrderCounter::Stats EventOrderStats() const;

    // Sends one event to the tracking endpoint; a non-finite value sends none.
    // Problems are logged; the event is sent anyway. Runs on the caller's thread.
    void PostEvent(const std::string& eventName, const std::string& eventParams, double value);

    // The tracking body of one event, counter value given; logs a bad name,
    // bad parameter keys and unreadable parameters (which are left out).
    Json EventBody(const std::string& eventName, const std::string& eventParams, double value,
                   const std::string& eventOrder) const;

    // Logs whether a built-in event carries its required parameters.
    void CheckEventAndParams(const std::string& eventName, std::string eventParams) const;
    // Built-in names and names already starting with "qel_self_" stay;
    // anything else gets that prefix.
    std::string normalizeEventName(const std::string& eventName) const;

    Context GetContext() const;

    // "UTC+8" for a bias of -480 minutes, "UTC-5" for 300, "UTC0" for 0.
    static std::string TimeZoneText(long biasMinutes);
    // The marketing name of a Windows version, or "_unknown".
    static std::string WindowsVersionName(uint32_t major, uint32_t minor, uint32_t build);

private:
    const CVorlApi* const api_;
    mutable std::mutex mutex_;
    Context context_;
    std::set<std::string> builtInEvents_;
    Json rules_ = Json::object();
    EventOrderCounter eventOrders_;
};

}  // namespace VorlSdk
