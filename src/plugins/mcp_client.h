// The client side of the Model Context Protocol over a child's standard
// streams: JSON-RPC 2.0 messages, one per line. It does what a probe needs:
// the `initialize` handshake, then `tools/list` page by page. Requests the
// server sends meanwhile are answered (`ping` with an empty result, any
// other with "method not found"); its notifications are passed over.
//
// Failures are short texts in the client's own words (the probe stores them
// as the plug-in's reason when the server's standard error says nothing).
// Pure but for the child's streams; one task.
#pragma once

#include <cstddef>
#include <cstdint>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/async.h"
#include "base/result.h"
#include "plugins/mcp_messages.h"
#include "plugins/registry.h"

namespace tulv::os {
class Child;
}

namespace tulv::plugins {

// The version the client asks for, and the ones it accepts in answer.
inline constexpr std::string_view kProtocolVersion = "2026-07-28";
inline constexpr std::string_view kKnownVersions[] = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25",
                                                      kProtocolVersion};

// What the server said of itself and its tools.
struct ServerTools {
    std::optional<std::string> title;
    std::vector<ToolInfo> tools;
};

// The handshake and the listing, then the connection closed: standard input
// closed and up to `close_wait` for the child to end on its own. What the
// server said goes to `server` as it comes: GCC 12 loses a short string
// inside an optional inside a `Result` handed back by `co_return`.
Task<Result<>> list_plugin_tools(os::Child& child, std::chrono::steady_clock::duration close_wait,
                                 ServerTools& server);

}  // namespace tulv::plugins
