// The companion snapshot checks on arbitrary JSON: never a crash; a snapshot
// judged against itself is never older and never reloads; an accepted one
// names the subscription's account and character.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/json.h"
#include "game/snapshot_checks.h"

using namespace tulv::game;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Read as the program reads the service's answer and the stream's data.
    const auto read = tulv::json_io::parse_lenient(text);
    if (!read) return 0;
    const nlohmann::json& value = *read;
    const auto first = judge_snapshot(nullptr, value, "acc", "0190a1b2c3d47e5f8a0b1c2d3e4f5a6b");
    if (!first) return 0;
    if (value.at("accountId") != "acc") std::abort();
    const auto again = judge_snapshot(&value, value, "acc", "0190a1b2c3d47e5f8a0b1c2d3e4f5a6b");
    if (!again || !again->newer || again->reload || again->intimacy_changed) std::abort();
    return 0;
}
