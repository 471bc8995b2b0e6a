#include "http/Md5Hex.h"

#include <gtest/gtest.h>

namespace VorlSdk {
namespace {

TEST(Md5Hex, KnownDigestsInLowerCaseHex) {
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // Non-ASCII text is digested as its UTF-8 bytes.
    EXPECT_EQ(Md5Hex("\xE4\xB8\xAD\xE6\x96\x87"), "a7bac2239fcdcb3a067903d8077c4a07");
}

}  // namespace
}  // namespace VorlSdk
