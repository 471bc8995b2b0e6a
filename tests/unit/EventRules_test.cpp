#include "src/EventRules.h"

#include <gtest/gtest.h>

namespace VorlSdk {
namespace {

TEST(EventRules, IdentifierRule) {
    for (const char* good : {"a", "level_up", "Stage2", "_"})
        EXPECT_TRUE(EventRules::IsIdentifier(good)) << good;
    for (const char* bad : {"", "level-up", "my key", "\xE4\xB8\xAD", "a.b", "a\n"})
        EXPECT_FALSE(EventRules::IsIdentifier(bad)) << bad;
    // A careless game's texts of any length are checked in one pass.
    const std::string longName(100000, 'a');
    EXPECT_TRUE(EventRules::IsIdentifier(longName));
    EXPECT_FALSE(EventRules::IsIdentifier(longName + "-"));
    EXPECT_FALSE(EventRules::IsIdentifier(std::string(50000, '_') + " " + longName));
}

TEST(EventRules, EveryRequiredParameterHasAValueCheck) {
    // A rule whose parameter had no check would fail every event.
    const Json rules = EventRules::RuleTable();
    for (const auto& [event, parameters] : rules.items()) {
        EXPECT_EQ(EventRules::BuiltInEvents().count(event), 1u) << event;
        for (const auto& [name, typeWord] : parameters.items()) {
            const bool someValuePasses =
                EventRules::RequiredValueHolds(name, Json(1)) ||
                EventRules::RequiredValueHolds(name, Json("x")) ||
                EventRules::RequiredValueHolds(name, Json(int64_t{1700000000000}));
            EXPECT_TRUE(someValuePasses) << event << "." << name;
        }
    }
    EXPECT_FALSE(EventRules::RequiredValueHolds("unknownParameter", Json(1)));
}

TEST(EventRules, AFlagOutsideThe32BitRangeIsNoFlag) {
    for (const char* text : {"4294967297", "4294967296", "-4294967295", "18446744073709551617"})
        EXPECT_FALSE(EventRules::RequiredValueHolds("isFirstEnter", Json::parse(text))) << text;
    EXPECT_TRUE(EventRules::RequiredValueHolds("isFirstEnter", Json::parse("1")));
}

}  // namespace
}  // namespace VorlSdk
