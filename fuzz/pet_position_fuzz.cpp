// The pet position reader on arbitrary bytes: it must refuse or accept
// without crashing, and a record it accepts must write and read back to the
// same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pet/position.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tulv::pet;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto position = read_position(bytes);
    if (!position) return 0;
    const std::string text = write_position(*position);
    auto again = read_position(text);
    if (!again || write_position(*again) != text) std::abort();
    return 0;
}
