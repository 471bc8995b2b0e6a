// The tracking vocabulary in one place: the built-in event names, the
// parameters three of them require and the checks their values must pass,
// the identifier rule for event names and parameter keys, and the prefix a
// game's own events are sent with. The tracking object copies the names and
// the rule table when it is initialised; before that it knows neither.
#pragma once

#include <set>
#include <string>

#include "utils/Json.h"

namespace VorlSdk::EventRules {

// The names the SDK and the server know as they are.
std::set<std::string> BuiltInEvents();

// Event name -> {required parameter name -> type word}. The type words are
// kept for the server's vocabulary; the check applied depends on the
// parameter's name alone (RequiredValueHolds).
Json RuleTable();

// Whether a required parameter's value passes its check: "isFirstEnter" an
// integer 0 or 1, "nickname" a non-empty string, "registerTime" a number
// of 13 characters (milliseconds since 1970). Any other name fails.
bool RequiredValueHolds(const std::string& name, const Json& value);

// "^[a-zA-Z0-9_]+$": one or more ASCII letters, digits or underscores.
bool IsIdentifier(const std::string& text);

// The prefix of a game's own event names.
inline constexpr char kSelfPrefix[] = "qel_self_";

// Events whose context carries the player's level.
bool CarriesLevel(const std::string& eventName);

}  // namespace VorlSdk::EventRules
