#include "platform/TextConv.h"

#include <gtest/gtest.h>

namespace VorlSdk {
namespace {

constexpr bool kWide16 = sizeof(wchar_t) == 2;
const std::string kReplacement = "\xEF\xBF\xBD";

std::wstring Units(std::initializer_list<unsigned> units) {
    std::wstring text;
    for (unsigned u : units)
        text.push_back(static_cast<wchar_t>(u));
    return text;
}

struct ToUtf8Case {
    const char* name;
    std::wstring input;
    std::string expected;
};

TEST(ToUtf8, ConvertsEveryKindOfInput) {
    const std::vector<ToUtf8Case> cases = {
        {"empty", L"", ""},
        {"ascii", L"abc&=+ %", "abc&=+ %"},
        {"chinese", L"\u4e2d\u6587", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"embedded NUL cuts", std::wstring(L"ab\0cd", 5), "ab"},
        {"leading NUL gives empty", std::wstring(L"\0x", 2), ""},
        {"unpaired high surrogate", Units({0xD800, 'a'}), kReplacement + "a"},
        {"trailing high surrogate", Units({'a', 0xDBFF}), "a" + kReplacement},
        {"lone low surrogate", Units({0xDC00}), kReplacement},
        {"swapped pair", Units({0xDE00, 0xD83D}), kReplacement + kReplacement},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToUtf8(c.input), c.expected) << c.name;
}

TEST(ToUtf8, SupplementaryCharactersFollowTheWidthOfWcharT) {
    const std::string grinning = "\xF0\x9F\x98\x80";
    // A surrogate pair is one character in UTF-16 text and two strays in UTF-32 text.
    EXPECT_EQ(ToUtf8(Units({0xD83D, 0xDE00})), kWide16 ? grinning : kReplacement + kReplacement);
    if constexpr (!kWide16) {
        EXPECT_EQ(ToUtf8(Units({0x1F600})), grinning);
        EXPECT_EQ(ToUtf8(Units({0x110000})), kReplacement);
    }
}

struct Utf8ToWideCase {
    const char* name;
    std::string input;
    std::wstring expected;
};

TEST(Utf8ToWide, ConvertsEveryKindOfInput) {
    const std::vector<Utf8ToWideCase> cases = {
        {"empty", "", L""},
        {"ascii", "{\"code\":200}", L"{\"code\":200}"},
        {"chinese", "\xE4\xB8\xAD\xE6\x96\x87", L"\u4e2d\u6587"},
        {"embedded NUL cuts", std::string("ab\0cd", 5), L"ab"},
        {"invalid byte",
         "a\xFF"
         "b",
         Units({'a', 0xFFFD, 'b'})},
        {"truncated sequence", "\xE4\xB8", Units({0xFFFD})},
        {"encoded surrogate", "\xED\xA0\x80", Units({0xFFFD})},
        {"supplementary", "\xF0\x9F\x98\x80", kWide16 ? Units({0xD83D, 0xDE00}) : Units({0x1F600})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToWide(c.input), c.expected) << c.name;
}

TEST(TextConv, ValidTextSurvivesTheRoundTrip) {
    const std::string text =
        "Nick \xE4\xB8\xAD & \xF0\x9F\x98\x80 \xD0\x98\xD0\xB3\xD1\x80\xD0\xB0";
    EXPECT_EQ(ToUtf8(Utf8ToWide(text)), text);
}

}  // namespace
}  // namespace VorlSdk
