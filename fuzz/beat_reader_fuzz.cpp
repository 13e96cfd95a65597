// The beat reply reader on arbitrary bytes read as JSON: it must never crash,
// and a run it accepts carries an id that is safe in a URL path.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "agent/records.h"
#include "base/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = tulv::json_io::parse_strict(text);
    if (!value) return 0;
    const auto beat = tulv::agent::read_beat(*value);
    if (beat && *beat && !tulv::agent::is_gateway_id((*beat)->id)) std::abort();
    return 0;
}
