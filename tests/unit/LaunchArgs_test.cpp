#include "src/LaunchArgs.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "platform/TextConv.h"

namespace VorlSdk {
namespace {

const std::wstring kFlag = L"__FLAG__";

struct ParseCase {
    const char* name;
    std::wstring commandLine;
    // Expected values; an empty expectation means "not in the store".
    std::vector<std::pair<std::wstring, std::wstring>> expected;
};

// Cases print as their names, keeping test names readable.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class LaunchArgsParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(LaunchArgsParseTest, StoresWhatTheCommandLineSays) {
    LaunchArgs args;
    args.Parse(GetParam().commandLine);
    EXPECT_EQ(args.CommandLine(), GetParam().commandLine);
    for (const auto& [name, value] : GetParam().expected)
        EXPECT_EQ(args.GetArg(name), value) << "name: " << ToUtf8(name);
}

const std::wstring kProgram = L"C:\\Games\\Vorl\\game.exe";

INSTANTIATE_TEST_SUITE_P(
    LaunchArgs, LaunchArgsParseTest,
    ::testing::Values(
        ParseCase{"LauncherArguments",
                  kProgram + L" -AUTH_PASSWORD=f3c2a1b0e9 -mode=x1 -epicsandboxid=s1",
                  {{L"AUTH_PASSWORD", L"f3c2a1b0e9"}, {L"mode", L"x1"}, {L"epicsandboxid", L"s1"}}},
        ParseCase{"NameWithoutValueIsAFlag",
                  kProgram + L" -portal -epicdeploymentid=d1",
                  {{L"portal", kFlag}, {L"epicdeploymentid", L"d1"}}},
        ParseCase{"TwoNamesAtTheEnd", kProgram + L" -a -b", {{L"a", kFlag}, {L"b", kFlag}}},
        ParseCase{"FirstOccurrenceWins", kProgram + L" -x=1 -x=2", {{L"x", L"1"}}},
        ParseCase{"QuotedValueWithSpace",
                  kProgram + L" -name \"two words\" -z=1",
                  {{L"name", L"two words"}, {L"z", L"1"}}},
        ParseCase{"QuotedValueAtTheEndKeepsItsQuotes",
                  kProgram + L" -name \"single\"",
                  {{L"name", L"\"single\""}}},
        ParseCase{
            "DoubleDashIsStripped", kProgram + L" --epicsandboxid=s1", {{L"epicsandboxid", L"s1"}}},
        ParseCase{"SlashIsNoPrefix",
                  kProgram + L" /epicsandboxid=s1",
                  {{L"epicsandboxid", L""}, {L"/epicsandboxid", L""}}},
        ParseCase{"EmptyValueIsAFlag", kProgram + L" -epicsandboxid=", {{L"epicsandboxid", kFlag}}},
        ParseCase{"NamesAreCaseSensitive",
                  kProgram + L" -EpicSandboxId=s1",
                  {{L"epicsandboxid", L""}, {L"EpicSandboxId", L"s1"}}},
        ParseCase{"QuoteAfterEqualsIsNotRecognised",
                  kProgram + L" -name=\"two words\"",
                  {{L"name", L"\"two"}}},
        ParseCase{"MixedPrefixCharacters", kProgram + L" ,;\\-name=v", {{L"name", L"v"}}},
        ParseCase{"ValueKeepsFurtherEquals", kProgram + L" -k=a=b", {{L"k", L"a=b"}}},
        ParseCase{"ProgramPathIsStoredUnderTheEmptyName", kProgram, {{L"", kProgram}}},
        ParseCase{"EmptyCommandLine", L"", {{L"AUTH_PASSWORD", L""}, {L"", kFlag}}},
        ParseCase{"TrailingSpaceAddsNothing",
                  kProgram + L" -a=1 -flag ",
                  {{L"a", L"1"}, {L"flag", kFlag}}},
        ParseCase{"UnterminatedQuoteRunsToTheEnd",
                  kProgram + L" -name \"open quote -x",
                  {{L"name", L"open quote -x"}, {L"x", L""}}},
        ParseCase{"ConsecutiveSpacesGiveEmptyValues",
                  kProgram + L" -a  -b=2",
                  {{L"a", kFlag}, {L"b", L"2"}}},
        ParseCase{
            "PrefixOnlyTokenIsAValue", kProgram + L" -a -- -c=3", {{L"a", L"--"}, {L"c", L"3"}}},
        ParseCase{"NonAsciiNamesAndValues",
                  kProgram + L" -\u540d\u524d=\u5024 -emoji=\U0001F600",
                  {{L"\u540d\u524d", L"\u5024"}, {L"emoji", L"\U0001F600"}}}),
    test::CaseName());

TEST(LaunchArgs, ParsingAgainOnlyAddsNewNames) {
    LaunchArgs args;
    args.Parse(L"game.exe -a=1");
    args.Parse(L"game.exe -a=2 -b=3");
    EXPECT_EQ(args.GetArg(L"a"), L"1");
    EXPECT_EQ(args.GetArg(L"b"), L"3");
    EXPECT_EQ(args.CommandLine(), L"game.exe -a=2 -b=3");
}

TEST(LaunchArgs, InstanceIsOneStoreForConcurrentFirstUsers) {
    std::vector<LaunchArgs*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &LaunchArgs::Instance(); });
    for (auto& t : threads)
        t.join();
    for (LaunchArgs* args : seen)
        EXPECT_EQ(args, seen[0]);
}

TEST(LaunchArgs, LookupsWhileParsingSeeWholeValues) {
    LaunchArgs args;
    std::thread reader([&] {
        for (int i = 0; i < 2000; ++i) {
            std::wstring value = args.GetArg(L"k5");
            EXPECT_TRUE(value.empty() || value == L"v5");
        }
    });
    for (int i = 0; i < 10; ++i)
        args.Parse(L"game.exe -k" + std::to_wstring(i) + L"=v" + std::to_wstring(i));
    reader.join();
    EXPECT_EQ(args.GetArg(L"k5"), L"v5");
}

}  // namespace
}  // namespace VorlSdk
