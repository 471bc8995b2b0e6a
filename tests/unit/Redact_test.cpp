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

// A secret that is no valid UTF-8 (a form value decodes to any bytes, a text
// that is no JSON document holds any) still shows four characters at most:
// a run of stray continuation bytes is no part of the character before it,
// and each invalid byte shows as U+FFFD.
TEST(MaskSecret, InvalidUtf8ShowsFourCharactersAtMost) {
    const std::string kReplacement = "\xEF\xBF\xBD";
    const std::string stray(1000, '\x9C');
    EXPECT_EQ(MaskSecret("a" + stray + "bcdefghi"),
              "a" + kReplacement + kReplacement + kReplacement + kEllipsis + "(1009 chars)");
    EXPECT_EQ(MaskSecret("\xFF\xFEtoken-value"),
              kReplacement + kReplacement + "to" + kEllipsis + "(13 chars)");
    EXPECT_EQ(MaskSecret("ab\xE4\xB8"), kEllipsis + "(3 chars)");
    // The same through the redaction of a cut-short reply and of a form.
    const std::string reply = RedactSecrets("{\"token\":\"a" + stray + "bcdefghi");
    EXPECT_EQ(reply, "{\"token\":\"a" + kReplacement + kReplacement + kReplacement + kEllipsis +
                         "(1009 chars)");
    std::string form = "appId=1&token=a";
    for (int i = 0; i < 1000; ++i)
        form += "%9C";
    EXPECT_EQ(RedactSecrets(form + "bcdefghi"), "appId=1&token=a" + kReplacement + kReplacement +
                                                    kReplacement + kEllipsis + "(1009 chars)");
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
