// The owned-characters reader on arbitrary bytes: it must refuse or accept
// without crashing, and what it accepts must write as JSON that parses.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "characters/owned.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tulv::characters;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto owned = owned::read_owned(bytes);
    if (!owned) return 0;
    const auto written = nlohmann::json::parse(character_info::write_owned(*owned), nullptr, false);
    if (!written.is_array() || written.size() != owned->size()) std::abort();
    return 0;
}
