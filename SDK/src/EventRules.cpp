#include "src/EventRules.h"

#include <regex>

namespace VorlSdk::EventRules {

std::set<std::string> BuiltInEvents() {
    return {"qel_startup",          "qel_login",         "qel_user_import", "qel_user_create",
            "qel_user_info_update", "qel_level_achieved"};
}

Json RuleTable() {
    return Json{
        {"qel_user_import", {{"isFirstEnter", "int"}}},
        {"qel_user_create", {{"nickname", "string"}, {"registerTime", "long"}}},
        {"qel_user_info_update", {{"nickname", "string"}}},
    };
}

bool RequiredValueHolds(const std::string& name, const Json& value) {
    if (name == "isFirstEnter") {
        if (!value.is_number_integer()) return false;
        const int32_t flag = value.get<int32_t>();
        return flag == 0 || flag == 1;
    }
    if (name == "nickname")
        return value.is_string() && !value.get_ref<const std::string&>().empty();
    // A timestamp in milliseconds has 13 digits.
    if (name == "registerTime") return value.is_number() && value.dump().size() == 13;
    return false;
}

bool IsIdentifier(const std::string& text) {
    static const std::regex kIdentifier("^[a-zA-Z0-9_]+$", std::regex::ECMAScript);
    return std::regex_match(text, kIdentifier);
}

bool CarriesLevel(const std::string& eventName) {
    return eventName == "qel_user_create" || eventName == "qel_level_achieved";
}

}  // namespace VorlSdk::EventRules
