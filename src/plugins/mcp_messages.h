// The messages of an MCP server as its client reads them: one JSON-RPC 2.0
// message per line, told apart as a response (result or error), a request
// of the server's own, or a notification; and the tools of a listing. Pure;
// any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/record_json.h"  // holds JSON values, so the full type
#include "base/result.h"
#include "plugins/registry.h"

namespace tulv::plugins {

// No message of a server may be longer than this; a tool list of that size
// is no list a person's agent could use.
inline constexpr std::size_t kMessageLimit = 16 * 1024 * 1024;
inline constexpr std::size_t kDescriptionBytes = 512;

// One message of the server, as far as the client tells them apart.
struct Response {
    nlohmann::json id;
    // The result, or the error object.
    nlohmann::json body;
    bool is_error = false;
};
struct ServerRequest {
    nlohmann::json id;
    std::string method;
};
struct ServerNotification {
    std::string method;
};
using Message = std::variant<Response, ServerRequest, ServerNotification>;

// One line of the server; an error for anything that is no JSON-RPC 2.0
// message.
Result<Message> read_message(std::string_view line);

// Cuts a server's lines from its output as it arrives; a line longer than
// kMessageLimit fails the stream. A CR before the line feed is dropped;
// blank lines are passed over.
class MessageLines {
public:
    // Appends the lines these bytes complete; false once a line is too long.
    bool feed(std::string_view bytes, std::vector<std::string>& lines);

private:
    std::string m_partial;
};

// A tool of a `tools/list` page; none when it is no tool.
std::optional<ToolInfo> read_tool(const nlohmann::json& tool);

}  // namespace tulv::plugins
