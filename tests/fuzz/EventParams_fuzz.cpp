// The event check: an event's name, parameters and value as a game passes
// them to PostEvent, through the name and parameter validation and into the
// tracking body (nothing is sent). The input is the name and the parameter
// text (FuzzedDataProvider), the value taken from its last eight bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "http/CVorlApi.h"
#include "src/CVorlTrack.h"
#include "src/EventRules.h"
#include "utils/Json.h"

namespace VorlSdk {
namespace {

CVorlTrack& Track() {
    static const CVorlApi api("https://fuzz.invalid");
    static CVorlTrack* const track = [] {
        auto* made = new CVorlTrack(&api);
        made->Init();
        return made;
    }();
    return *track;
}

}  // namespace
}  // namespace VorlSdk

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    VorlSdk::fuzz::QuietLog();
    VorlSdk::Track();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace VorlSdk;
    FuzzedDataProvider in(data, size);
    const uint64_t bits = in.ConsumeIntegral<uint64_t>();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    const std::string name = in.ConsumeRandomLengthString(256);
    const std::string params = in.ConsumeRemainingBytesAsString();

    const CVorlTrack& track = Track();
    track.CheckEventAndParams(name, params);
    const Json body = track.EventBody(name, params, value, "n1");

    // The body is a document the SDK itself (and so the server) can read back:
    // parameters nested to the bound still fit the body's bound.
    const JsonRead read = ReadJson(DumpCompact(body));
    FUZZ_CHECK(!read.doc.is_discarded());

    // A game's own events go out under the prefix; built-in names as they are.
    const std::string event = body.at("event").get<std::string>();
    const bool builtIn = EventRules::BuiltInEvents().count(name) != 0;
    if (builtIn || (name.size() > std::strlen(EventRules::kSelfPrefix) &&
                    name.rfind(EventRules::kSelfPrefix, 0) == 0)) {
        FUZZ_CHECK(event == name);
    } else {
        FUZZ_CHECK(event == EventRules::kSelfPrefix + name);
    }
    FUZZ_CHECK(body.contains("value") == std::isfinite(value));

    // Readable parameters reach the context member by member; others none.
    const Json& context = body.at("context");
    FUZZ_CHECK(context.is_object());
    const Json parsed = EventRules::ReadParams(params);
    if (!params.empty() && parsed.is_object()) {
        for (const auto& [key, member] : parsed.items()) {
            FUZZ_CHECK(context.contains(key) && context.at(key) == member);
            // The checks of required values take any value.
            (void)EventRules::RequiredValueHolds(key, member);
        }
    } else {
        for (const char* key : {"os", "resolution", "tz"})
            FUZZ_CHECK(context.contains(key));
        FUZZ_CHECK(context.size() == (EventRules::CarriesLevel(name) ? 4u : 3u));
    }
    return 0;
}
