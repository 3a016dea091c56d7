// libFuzzer target: one input is one property list (XML or binary), read
// with the platform's reader as an Info.plist or the settings file is, and,
// when it reads, written back in both forms. What the sanitizers or
// libFuzzer catch (a bad access, undefined behaviour, a stack overflow, a
// leak, a hang, memory past its limit) is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Plist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = Plist::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    (void)Plist::encode(*value);
    (void)Plist::toXML(*value);
    return 0;
}
