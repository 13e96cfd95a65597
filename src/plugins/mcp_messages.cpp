#include "plugins/mcp_messages.h"

#include "base/record_json.h"
#include "base/utf8.h"

namespace tulv::plugins {
namespace {

using nlohmann::json;

bool is_id(const json& id) { return id.is_string() || id.is_number_integer() || id.is_number_unsigned(); }

}  // namespace

Result<Message> read_message(std::string_view line) {
    auto parsed = record::read_json<nlohmann::json>(line, record::RepeatedKeys::later_wins);
    if (!parsed) return fail(parsed.error());
    auto& value = *parsed;
    if (!value.is_object()) return fail("not an object");
    if (const auto version = value.find("jsonrpc"); version == value.end() || *version != "2.0")
        return fail("not JSON-RPC 2.0");
    const auto id = value.find("id");
    const auto method = value.find("method");
    if (method != value.end()) {
        if (!method->is_string()) return fail("method is not a string");
        if (id == value.end()) return ServerNotification{method->get<std::string>()};
        if (!is_id(*id)) return fail("id is not a string or an integer");
        return ServerRequest{*id, method->get<std::string>()};
    }
    if (id == value.end() || !(is_id(*id) || id->is_null())) return fail("no id");
    const auto result = value.find("result");
    const auto error = value.find("error");
    if ((result == value.end()) == (error == value.end())) return fail("neither a result nor an error");
    if (error != value.end()) {
        if (!error->is_object()) return fail("error is not an object");
        return Response{*id, *error, true};
    }
    return Response{*id, *result, false};
}

bool MessageLines::feed(std::string_view bytes, std::vector<std::string>& lines) {
    for (;;) {
        const auto end = bytes.find('\n');
        const auto piece = bytes.substr(0, end);
        if (m_partial.size() + piece.size() > kMessageLimit) return false;
        m_partial.append(piece);
        if (end == std::string_view::npos) return true;
        if (!m_partial.empty() && m_partial.back() == '\r') m_partial.pop_back();
        if (!utf8::trim_white_space(m_partial).empty()) lines.push_back(std::move(m_partial));
        m_partial.clear();
        bytes.remove_prefix(end + 1);
    }
}

std::optional<ToolInfo> read_tool(const json& tool) {
    if (!tool.is_object()) return std::nullopt;
    const auto name = tool.find("name");
    if (name == tool.end() || !name->is_string()) return std::nullopt;
    ToolInfo info{name->get<std::string>(), ""};
    if (const auto description = tool.find("description"); description != tool.end() && description->is_string())
        info.description = std::string(utf8::take_bytes(description->get_ref<const std::string&>(), kDescriptionBytes));
    return info;
}

}  // namespace tulv::plugins
