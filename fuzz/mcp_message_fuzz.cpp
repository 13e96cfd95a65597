// The MCP message reader on arbitrary bytes: cut into lines as they arrive,
// each line read as a message, each listed tool read. It must never crash,
// and a description it keeps is never longer than the cut.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "plugins/mcp_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tulv::plugins::MessageLines reader;
    std::vector<std::string> lines;
    // Fed in two pieces, as a pipe may hand them over.
    if (!reader.feed(bytes.substr(0, size / 2), lines) || !reader.feed(bytes.substr(size / 2), lines)) return 0;
    for (const auto& line : lines) {
        const auto message = tulv::plugins::read_message(line);
        if (!message) continue;
        const auto* response = std::get_if<tulv::plugins::Response>(&*message);
        if (!response || response->is_error || !response->body.is_object()) continue;
        const auto tools = response->body.find("tools");
        if (tools == response->body.end() || !tools->is_array()) continue;
        for (const auto& tool : *tools)
            if (const auto info = tulv::plugins::read_tool(tool);
                info && info->description.size() > tulv::plugins::kDescriptionBytes)
                std::abort();
    }
    return 0;
}
