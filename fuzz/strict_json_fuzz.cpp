// The strict reader on arbitrary bytes: it must refuse or accept without
// crashing, and what it accepts must write and read back to the same value.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = tulv::json_io::parse_strict(text);
    if (!value) return 0;
    const std::string written = tulv::json_io::write_compact(*value);
    auto again = tulv::json_io::parse_strict(written);
    if (!again || tulv::json_io::write_compact(*again) != written) std::abort();
    return 0;
}
