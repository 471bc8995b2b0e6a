// The reply envelope: how a server reply (status text and body) becomes the
// code, message and data every completion receives. The input is the body;
// when it holds a "\n", the text before it is the status instead of "200".
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "http/CVorlHttp.h"
#include "platform/TextConv.h"
#include "utils/Json.h"
#include "vorlsdk/VorlSdk.h"

namespace {

// The message the reply carries, as the envelope reads it: "msg", else
// "message"; nullopt when the one it would read is no string.
std::optional<std::string> ReplyMessage(const VorlSdk::Json& doc) {
    for (const char* key : {"msg", "message"}) {
        auto it = doc.find(key);
        if (it == doc.end()) continue;
        if (!it->is_string()) return std::nullopt;
        return it->get<std::string>();
    }
    return std::string();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    VorlSdk::fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace VorlSdk;
    const std::string input(reinterpret_cast<const char*>(data), size);
    HttpRawResult raw;
    raw.status = "200";
    raw.body = input;
    if (const size_t newline = input.find('\n'); newline != std::string::npos && newline <= 16) {
        raw.status = input.substr(0, newline);
        raw.body = input.substr(newline + 1);
        raw.error = "fuzzed";
    }

    const HttpResp resp = CVorlHttp::MakeResp(raw);

    if (resp.code == VorlProxy::kTransportError && resp.data.empty()) return 0;
    const Json doc = ParseOrDiscarded(raw.body);
    if (!resp.data.empty()) {
        // The data is the body itself, handed over only with the code and
        // the message it carries.
        FUZZ_CHECK(ToUtf8(resp.data) == raw.body);
        FUZZ_CHECK(doc.is_object() && doc.contains("code"));
        FUZZ_CHECK(IntegerValue<int32_t>(doc["code"], true) == resp.code);
        const std::optional<std::string> message = ReplyMessage(doc);
        FUZZ_CHECK(message && Utf8ToWide(*message) == resp.msg);
        return 0;
    }
    // Without data the reply was refused: -501, and it says why.
    FUZZ_CHECK(resp.code == VorlProxy::kServerDataError && !resp.msg.empty());
    // A readable reply is never refused: an object whose "code" is an integer
    // that 32 bits hold and whose message, if any, is a text.
    if (raw.status == "200" && doc.is_object() && doc.contains("code") &&
        doc["code"].is_number_integer()) {
        FUZZ_CHECK(!IntegerValue<int32_t>(doc["code"]) || !ReplyMessage(doc));
    }
    return 0;
}
