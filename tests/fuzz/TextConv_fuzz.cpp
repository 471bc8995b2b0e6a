// Text conversion at the library boundary, both ways. The input read as
// UTF-8, and read as wide text (16-bit units, as Windows hands texts over,
// and 32-bit units): conversion never fails, always gives valid text cut at
// the first NUL, and valid text comes back from a round trip unchanged.
#include <utf8.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "platform/TextConv.h"

namespace VorlSdk {
namespace {

bool IsValidUtf8(const std::string& text) {
    return utf8::is_valid(text.begin(), text.end()) && text.find('\0') == std::string::npos;
}

// Whether every unit of the wide text stands for a Unicode scalar value other
// than NUL, surrogate pairs counting as one where wchar_t is 16 bits.
bool IsValidWide(const std::wstring& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto unit =
            static_cast<uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
        if (unit == 0 || unit > 0x10FFFF) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (sizeof(wchar_t) != 2 || i + 1 == text.size()) return false;
            const auto next = static_cast<uint32_t>(text[i + 1]);
            if (next < 0xDC00 || next > 0xDFFF) return false;
            ++i;
        }
    }
    return true;
}

void CheckWide(const std::wstring& wide) {
    const std::string utf8 = ToUtf8(wide);
    FUZZ_CHECK(IsValidUtf8(utf8));
    FUZZ_CHECK(utf8.size() <= 4 * wide.size());
    const size_t nul = wide.find(L'\0');
    if (nul != std::wstring::npos) {
        FUZZ_CHECK(utf8 == ToUtf8(wide.substr(0, nul)));
    } else if (IsValidWide(wide)) {
        FUZZ_CHECK(Utf8ToWide(utf8) == wide);
    }
}

}  // namespace
}  // namespace VorlSdk

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace VorlSdk;
    const std::string input(reinterpret_cast<const char*>(data), size);

    // UTF-8 in.
    const std::string valid = ValidUtf8(input);
    FUZZ_CHECK(IsValidUtf8(valid));
    FUZZ_CHECK(ValidUtf8(valid) == valid);
    if (IsValidUtf8(input)) FUZZ_CHECK(valid == input);
    const std::wstring wide = Utf8ToWide(input);
    FUZZ_CHECK(IsValidWide(wide));
    FUZZ_CHECK(ToUtf8(wide) == valid);

    // Wide text in.
    std::wstring units16;
    for (size_t i = 0; i + 1 < size; i += 2)
        units16 += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    CheckWide(units16);
    std::wstring units32;
    for (size_t i = 0; i + 3 < size; i += 4) {
        const uint32_t unit =
            static_cast<uint32_t>(data[i]) | (static_cast<uint32_t>(data[i + 1]) << 8) |
            (static_cast<uint32_t>(data[i + 2]) << 16) | (static_cast<uint32_t>(data[i + 3]) << 24);
        units32 += static_cast<wchar_t>(unit);
    }
    if (sizeof(wchar_t) == 4) CheckWide(units32);
    return 0;
}
