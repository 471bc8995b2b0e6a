// How the sandbox reads forms and checks signatures.

#include <gtest/gtest.h>

#include <functional>

#include "SdkRequests.h"

namespace VorlE2e {
namespace {

class SandboxSigningTest : public ::testing::Test {
protected:
    // The recorded request for the last API call.
    Json LastRequest() { return sandbox_.Requests().back(); }

    SandboxProcess sandbox_;
};

TEST(SandboxSigningDigest, TestDigestMatchesMd5sum) {
    // Worked out with: printf '%s' TEXT | md5sum
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("e2e-appe2e-app-key-0001e2e-client-0001WindowsEpicEXE_1.0.0html5html5"),
              "71f7b36e16fcf52f4d88937a7eee9e93");
}

TEST_F(SandboxSigningTest, BodiesSignedOutsideTheTestsAreAccepted) {
    // Each signature was worked out with printf '%s' SIGNED-VALUES | md5sum,
    // the values joined in signing order with the key of e2e-app.
    struct Case {
        const char* path;
        const char* body;
    };
    const Case cases[] = {
        // e2e-app e2e-app-key-0001 e2e-client-0001 Windows EpicEXE_1.0.0 html5 html5
        {kConfigPath,
         "appId=e2e-app&os=Windows&sdkVer=EpicEXE_1.0.0&sdkType=html5&clientId=e2e-client-0001"
         "&runPlatform=html5&gamePlatform=epic&osign=71f7b36e16fcf52f4d88937a7eee9e93"},
        // EpicEXE_1.0.0 html5 e2e-client-0001 e2e-app Windows html5 epic 1 999 e2e-app-key-0001
        {kProductsPath,
         "appId=e2e-app&os=Windows&sdkVer=EpicEXE_1.0.0&sdkType=html5&clientId=e2e-client-0001"
         "&runPlatform=html5&gamePlatform=epic&page=1&pageSize=999"
         "&osign=4b2d5391d404bad89f31e4336e2453bf"},
        // The nickname "Zoë & Co=1+2%" is encoded in the body and signed raw:
        // e2e-app e2e-app-key-0001 EPIC e2e-client-0001 (empty) order-ext 0 gems_60
        // EpicEXE_1.0.0 html5 Windows html5 epic s1 hero-1 "Zoë & Co=1+2%" 100001 {}
        {kCreateOrderPath,
         "appId=e2e-app&os=Windows&sdkVer=EpicEXE_1.0.0&sdkType=html5&clientId=e2e-client-0001"
         "&runPlatform=html5&gamePlatform=epic&appKey=e2e-app-key-0001&channel=EPIC"
         "&productId=gems_60&orderAmountMicros=0&currencyCode=&extInfo=order-ext"
         "&collectionInfo=%7B%7D&userId=100001&serverId=s1&gameUserId=hero-1"
         "&nickName=Zo%C3%AB%20%26%20Co%3D1%2B2%25&osign=2d0c673d56b6446965426b8126b038c1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Json reply = sandbox_.Post(c.path, c.body).json();
        EXPECT_EQ(reply["code"], 200) << reply;
        EXPECT_EQ(LastRequest()["signatureValid"], true);
    }
    const Json order = sandbox_.Orders().back();
    EXPECT_EQ(order["nickName"], "Zoë & Co=1+2%");
    EXPECT_EQ(order["collectionInfo"], "{}");
}

struct EndpointCase {
    const char* name;
    std::function<SdkRequest()> make;
    const char* signedField;  // a value the signature covers
};

const EndpointCase kSignedEndpoints[] = {
    {"config", [] { return ConfigRequest(); }, "clientId"},
    {"attribution", [] { return AttributionRequest(); }, "language"},
    {"login", [] { return LoginRequest("epic-1", IdToken("epic-1")); }, "bindType"},
    {"products", [] { return ProductsRequest(); }, "page"},
    {"create order", [] { return CreateOrderRequest("gems_60"); }, "nickName"},
    {"pay result", [] { return PayResultRequest("SBX1-1", "1", "ent-1"); }, "trxId"},
};

TEST_F(SandboxSigningTest, EveryEndpointRejectsABrokenSignature) {
    struct Breakage {
        const char* what;
        // The body of `request` broken; `signedField` is a value its signature covers.
        std::function<std::string(SdkRequest& request, const char* signedField)> body;
    };
    const Breakage breakages[] = {
        {"a signed value changed after signing",
         [](SdkRequest& request, const char* signedField) {
             const std::string signature = request.Signature();
             request.Set(signedField, request.value(signedField) + "x");
             return request.Body(signature);
         }},
        {"signed with another app's key",
         [](SdkRequest& request, const char*) {
             return request.Body(request.Signature(kQuietApp.appKey));
         }},
    };
    for (const auto& breakage : breakages) {
        for (const auto& c : kSignedEndpoints) {
            SCOPED_TRACE(std::string(c.name) + ", " + breakage.what);
            SdkRequest request = c.make();
            const std::string body = breakage.body(request, c.signedField);
            const Json reply = sandbox_.Post(request.path(), body).json();
            EXPECT_EQ(reply["code"], 401) << reply;
            EXPECT_NE(reply["msg"].get<std::string>().find("signature"), std::string::npos);
            EXPECT_EQ(LastRequest()["signatureValid"], false);
        }
    }
}

TEST_F(SandboxSigningTest, ValuesOutsideTheSignatureMayChange) {
    struct Case {
        SdkRequest request;
        const char* unsignedField;
    };
    Case cases[] = {{ConfigRequest(), "gamePlatform"},
                    {LoginRequest("epic-1", IdToken("epic-1")), "os"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.unsignedField);
        const std::string signature = c.request.Signature();
        c.request.Set(c.unsignedField, "changed");
        EXPECT_EQ(sandbox_.Post(c.request.path(), c.request.Body(signature)).json()["code"], 200);
    }
}

TEST_F(SandboxSigningTest, UnknownAppIsRejectedBeforeAnythingElse) {
    const TestApp stranger{"not-configured", "some-key"};
    const Json reply = Send(sandbox_, ConfigRequest(stranger));
    EXPECT_EQ(reply["code"], 404);
    EXPECT_EQ(reply["msg"], "unknown appId 'not-configured'");
    EXPECT_TRUE(LastRequest()["signatureValid"].is_null());
}

TEST_F(SandboxSigningTest, RequestLackingAPairIsRejected) {
    struct Case {
        SdkRequest request;
        const char* missing;
    };
    Case cases[] = {{ConfigRequest(), "gamePlatform"},
                    {AttributionRequest(), "urlParams"},
                    {LoginRequest("epic-1", IdToken("epic-1")), "puserId"},
                    {PayResultRequest("SBX1-1", "0", ""), "trxToken"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.missing);
        c.request.Remove(c.missing);
        const Json reply = Send(sandbox_, c.request);
        EXPECT_EQ(reply["code"], 400);
        EXPECT_EQ(reply["msg"], "missing parameter '" + std::string(c.missing) + "'");
    }
}

TEST_F(SandboxSigningTest, UnencodedBodiesReadTheSameUnlessAValueHoldsASeparator) {
    struct Case {
        const char* nickName;
        int code;
    };
    const Case cases[] = {
        {"Plain Name", 200},  // nothing to decode
        {"Zoë", 200},         // raw UTF-8 bytes are not special to the form
        {"a&b=c", 401},       // splits into other pairs, so the signed value differs
        {"1+1", 401},         // "+" reads as a space
        {"100%", 200},        // a "%" without two hexadecimal digits is kept
        {"50%41", 401},       // "%41" reads as "A"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nickName);
        const SdkRequest request = CreateOrderRequest("gems_60").Set("nickName", c.nickName);
        const Json reply = sandbox_.Post(request.path(), request.RawBody()).json();
        EXPECT_EQ(reply["code"], c.code) << reply;
    }
}

TEST_F(SandboxSigningTest, PlusInAFormValueIsASpace) {
    SdkRequest request = CreateOrderRequest("gems_60").Set("nickName", "Two Words");
    std::string body = request.RawBody();
    body.replace(body.find("Two Words"), 9, "Two+Words");
    EXPECT_EQ(sandbox_.Post(request.path(), body).json()["code"], 200);
    EXPECT_EQ(sandbox_.Orders().back()["nickName"], "Two Words");
}

TEST_F(SandboxSigningTest, RecordedRequestKeepsRawBodyAndDecodedPairsInBodyOrder) {
    const SdkRequest request = LoginRequest("epic/1", IdToken("epic/1"));
    ASSERT_EQ(Send(sandbox_, request)["code"], 200);
    const Json recorded = LastRequest();
    EXPECT_EQ(recorded["path"], kLoginPath);
    EXPECT_EQ(recorded["body"], request.Body());
    EXPECT_NE(recorded["body"].get<std::string>().find("puserId=epic%2F1"), std::string::npos);
    std::vector<std::string> names;
    for (const auto& pair : recorded["pairs"])
        names.push_back(pair[0]);
    EXPECT_EQ(names, (std::vector<std::string>{"appId", "os", "sdkVer", "sdkType", "clientId",
                                               "runPlatform", "gamePlatform", "platform",
                                               "bindType", "puserId", "accessToken", "osign"}));
    EXPECT_EQ(recorded["pairs"][9][1], "epic/1");
    EXPECT_EQ(recorded["appId"], kApp.appId);
    bool sawContentType = false;
    for (const auto& header : recorded["headers"]) {
        if (header[0] == "Content-Type") {
            EXPECT_EQ(header[1], "application/x-www-form-urlencoded");
            sawContentType = true;
        }
    }
    EXPECT_TRUE(sawContentType);
}

}  // namespace
}  // namespace VorlE2e
