#include "utils/Json.h"

#include <gtest/gtest.h>

namespace VorlSdk {
namespace {

const Json kDoc = Json::parse(R"({"text":"t","int":42,"neg":-7,"big":4294967496,"float":2.9,
    "huge":1e300,"bool":true,"null":null,"list":[1,2],"object":{"a":1}})");

TEST(JsonLookup, TextReadsStringsOnly) {
    struct Case {
        const char* key;
        std::string expected;
        bool wrongType;
    };
    for (const Case& c :
         {Case{"text", "t", false}, Case{"missing", "fb", false}, Case{"int", "fb", true},
          Case{"null", "fb", true}, Case{"list", "fb", true}}) {
        bool wrong = false;
        EXPECT_EQ(TextOr(kDoc, c.key, "fb", &wrong), c.expected) << c.key;
        EXPECT_EQ(wrong, c.wrongType) << c.key;
    }
    EXPECT_EQ(TextOr(Json::array(), "text", "fb"), "fb");
    EXPECT_EQ(TextOr(Json(), "text"), "");
}

TEST(JsonLookup, IntegersNeverWrapAround) {
    struct Case {
        const char* key;
        int64_t asInt32;  // -1 is the fallback
        bool wrongType;
    };
    for (const Case& c : {Case{"int", 42, false}, Case{"neg", -7, false}, Case{"big", -1, true},
                          Case{"float", 2, false}, Case{"huge", -1, true}, Case{"bool", -1, true},
                          Case{"text", -1, true}, Case{"missing", -1, false}}) {
        bool wrong = false;
        EXPECT_EQ(IntegerOr<int32_t>(kDoc, c.key, -1, &wrong), c.asInt32) << c.key;
        EXPECT_EQ(wrong, c.wrongType) << c.key;
    }
    EXPECT_EQ(IntegerOr<int64_t>(kDoc, "big", 0), 4294967496);
    EXPECT_EQ(IntegerOr<uint32_t>(kDoc, "neg", 5), 5u);
    EXPECT_EQ(IntegerOr<int64_t>(Json::parse("{\"n\":-9.2233720368547758e18}"), "n", 1), INT64_MIN);
    EXPECT_EQ(IntegerOr<int64_t>(Json::parse("{\"n\":9.2233720368547758e18}"), "n", 1), 1);
}

TEST(JsonLookup, ListsReadArraysOnly) {
    bool wrong = false;
    EXPECT_EQ(ListOr(kDoc, "list", &wrong).size(), 2u);
    EXPECT_FALSE(wrong);
    EXPECT_TRUE(ListOr(kDoc, "object", &wrong).empty());
    EXPECT_TRUE(wrong);
    EXPECT_TRUE(ListOr(kDoc, "missing").is_array());
}

TEST(JsonText, DumpIsCompactSortedRawUtf8AndSurvivesInvalidUtf8) {
    Json doc = {{"b", "\xE4\xB8\xAD"}, {"a", 1}, {"c", "bad \xFF byte"}};
    EXPECT_EQ(DumpCompact(doc), "{\"a\":1,\"b\":\"\xE4\xB8\xAD\",\"c\":\"bad \xEF\xBF\xBD byte\"}");
    EXPECT_TRUE(ParseOrDiscarded("{\"a\":1,}").is_discarded());
    EXPECT_TRUE(ParseOrDiscarded("// comment\n{}").is_discarded());
}

}  // namespace
}  // namespace VorlSdk
