#include "utils/Redact.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "utils/FormCodec.h"

namespace VorlSdk {
namespace {

const std::string kEllipsis = "\xE2\x80\xA6";

TEST(MaskSecret, ShowsAtMostFourCharactersAndTheLength) {
    EXPECT_EQ(MaskSecret(""), "");
    EXPECT_EQ(MaskSecret("abc"), kEllipsis + "(3 chars)");
    EXPECT_EQ(MaskSecret("abcdefgh"), kEllipsis + "(8 chars)");
    EXPECT_EQ(MaskSecret("eyJhbGciOiJSUzI1NiJ9.payload"), "eyJh" + kEllipsis + "(28 chars)");
    // Characters, not bytes: a multi-byte character is never cut.
    EXPECT_EQ(MaskSecret("\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD"
                         "abcd"),
              "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD" + kEllipsis + "(9 chars)");
}

TEST(RedactSecrets, MasksSecretMembersOfAJsonReply) {
    const std::string reply = R"({"code":200,"msg":"ok","token":"0123456789abcdef","userId":7,)"
                              R"("nested":{"epicClientCredentialsSecret":"topsecretvalue!!"}})";
    const std::string redacted = RedactSecrets(reply);
    EXPECT_EQ(redacted.find("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(redacted.find("topsecretvalue!!"), std::string::npos);
    EXPECT_NE(redacted.find("\"token\":\"0123" + kEllipsis + "(16 chars)\""), std::string::npos);
    EXPECT_NE(redacted.find("\"userId\":7"), std::string::npos);
}

TEST(RedactSecrets, MasksFormValuesAndJsonInsideThem) {
    const std::string verify =
        R"({"epicAccessToken":"access-token-123456","epicEntitlementId":"ent-1"})";
    const std::string body = "appId=a1&appKey=key-abcdefghij&accessToken=jwt.jwt.jwt.jwt" +
                             std::string("&extVerifyInfo=") + PercentEncode(verify) +
                             "&nickName=A%26B&osign=0123";
    const std::string redacted = RedactSecrets(body);
    EXPECT_EQ(redacted.find("key-abcdefghij"), std::string::npos);
    EXPECT_EQ(redacted.find("jwt.jwt.jwt.jwt"), std::string::npos);
    EXPECT_EQ(PercentDecode(redacted).find("access-token-123456"), std::string::npos);
    EXPECT_NE(PercentDecode(redacted).find("ent-1"), std::string::npos);
    EXPECT_NE(redacted.find("appId=a1&appKey=key-" + kEllipsis), std::string::npos);
    EXPECT_NE(redacted.find("&nickName=A%26B&osign=0123"), std::string::npos);
}

TEST(RedactSecrets, LeavesTextWithoutSecretsAsItIs) {
    for (const std::string& text : {std::string(""), std::string("plain text"),
                                    std::string(R"({"code":200,"msg":"Success"})"),
                                    std::string("appId=1&os=Windows&urlParams=&osign=ab")}) {
        EXPECT_EQ(RedactSecrets(text), text);
    }
}

// Text that cannot be read as a document (nested too deep, cut short) still
// has its secret members masked, and redaction never walks the nesting.
TEST(RedactSecrets, MasksSecretsOfTextThatIsNoReadableDocument) {
    const std::string token = R"("token":"server-token-0123456789")";
    for (const std::string& text : {"{" + token + ",\"deep\":" + test::NestedArrays(200000) + "}",
                                    "{" + token + ",\"deep\":" + test::NestedObjects(100000) + "}",
                                    "{\"code\":200," + token + ",\"msg\":\"cut sho"}) {
        const std::string redacted = RedactSecrets(text);
        EXPECT_EQ(redacted.find("server-token-0123456789"), std::string::npos);
        EXPECT_NE(redacted.find("\"token\":\"serv" + kEllipsis + "(23 chars)\""),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace VorlSdk
