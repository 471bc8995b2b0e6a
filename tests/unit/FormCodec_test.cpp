#include "utils/FormCodec.h"

#include <gtest/gtest.h>

namespace VorlSdk {
namespace {

TEST(FormCodec, EncodesAllButUnreservedCharactersAndDecodesBack) {
    EXPECT_EQ(PercentEncode("aZ09-._~"), "aZ09-._~");
    EXPECT_EQ(PercentEncode("a&b=c+d%e f"), "a%26b%3Dc%2Bd%25e%20f");
    EXPECT_EQ(PercentEncode("\xE4\xB8\xAD"), "%E4%B8%AD");
    EXPECT_EQ(PercentDecode("a%26b%3dc%2Bd%25e%20f+g"), "a&b=c+d%e f g");
    EXPECT_EQ(PercentDecode("100%"), "100%");
    EXPECT_EQ(PercentDecode("%zz%4"), "%zz%4");
}

}  // namespace
}  // namespace VorlSdk
