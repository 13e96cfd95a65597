// The run report reader on arbitrary bytes read as JSON: it must never
// crash, and the object and array forms must agree.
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
    const auto report = tulv::agent::read_report(*value);
    if (!report || !value->is_object()) return 0;
    const auto again = tulv::agent::read_report(nlohmann::json::array({report->offset, report->stop}));
    if (!again || *again != *report) std::abort();
    return 0;
}
