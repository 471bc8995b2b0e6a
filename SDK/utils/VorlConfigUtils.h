// The SDK's data folder and its two configuration files:
//   SharedConf  (data folder/SharedConf)        {"ClientId": text}
//   AppConf     (data folder/<appId>/AppConf)   {"AttributionFlag": int, "EventOrder": int}
// Both hold one compact JSON object. Files are replaced atomically, and every
// read-modify-write of a file runs under that file's lock (UpdateConfigJson).
#pragma once

#include <functional>
#include <string>

#include "utils/Json.h"

namespace VorlSdk {

class VorlConfigUtils {
public:
    // The local application-data folder + "VorlEpicExeSdk", created when
    // missing; "C:/VorlEpicExeSdk" (not created) when that fails.
    static std::string GetDataFolder();

    // AppConf of the core's current app id; its folder is created when
    // missing, and the data folder is used when that fails.
    static std::string GetAppConfigPath();
    static std::string GetSharedConfigPath();

    // The selected file's document. Missing, unreadable, unparsable and
    // non-object files read as the default document; a known key holding
    // another JSON type reads as that key's default. Never throws.
    static Json ReadConfigJson(bool shared);

    // Replaces the selected file with the compact document; a file that
    // cannot be written is skipped silently.
    static void WriteCofnigJson(Json doc, bool shared);

    // Reads the document, lets `change` modify it, and writes it back when
    // `change` returns true, all under the file's lock, so concurrent updates
    // of different keys never lose one another. Returns the document as the
    // change left it. `change` must not touch the same file again.
    static Json UpdateConfigJson(bool shared, const std::function<bool(Json& doc)>& change);

    // {"ClientId":""} for SharedConf, {"AttributionFlag":0,"EventOrder":0} for AppConf.
    static Json DefaultDocument(bool shared);
};

}  // namespace VorlSdk
