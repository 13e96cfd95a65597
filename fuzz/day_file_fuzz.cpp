// The day file reader on arbitrary bytes: any input reads as a day or as an
// empty day, and what it reads writes back to a text that reads the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/day_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto day = tulv::desktop::day_file::parse_day_file(std::string_view(reinterpret_cast<const char*>(data), size));
    if (tulv::desktop::day_file::parse_day_file(tulv::desktop::day_file::write_day_file(day)) != day) std::abort();
    return 0;
}
