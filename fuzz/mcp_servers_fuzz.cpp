// The MCP server configuration reader on arbitrary text: it must never
// crash, and every plug-in it answers has a valid, unique name and a
// command with text.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "plugins/entries.h"
#include "settings/player_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto found = tulv::plugins::parse_mcp_servers(text);
    if (!found) return 0;
    std::set<std::string> names;
    for (const auto& plugin : *found) {
        if (!names.insert(plugin.name).second) std::abort();
        if (plugin.name.empty() || plugin.name.size() > 40) std::abort();
        for (const char c : plugin.name)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) std::abort();
        if (plugin.command.empty() || !plugin.enabled) std::abort();
    }
    return 0;
}
