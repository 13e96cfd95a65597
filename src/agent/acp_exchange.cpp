#include "agent/acp_exchange.h"

#include <nlohmann/json.hpp>

#include "base/identity.h"
#include "agent/output_text.h"
#include "base/json.h"
#include "base/record_json.h"
#include "base/utf8.h"

namespace tulv::agent {
namespace {

using nlohmann::json;
using json_io::member;

constexpr int kMethodNotSupported = -32601;
constexpr std::string_view kErrorPrefix = "tulv: ";

bool present(const json* value) { return value && !value->is_null(); }

json acp_message(std::string_view method, json params, std::optional<std::string_view> id) {
    json out{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
    if (id) out["id"] = *id;
    return out;
}

json server_list(const std::vector<McpServer>& servers) {
    json list = json::array();
    for (const auto& server : servers) {
        json env = json::array();
        for (const auto& [name, value] : server.env) env.push_back({{"name", name}, {"value", value}});
        list.push_back({{"args", server.args}, {"command", server.command}, {"env", std::move(env)}, {"name", server.name}});
    }
    return list;
}

// The message as the transcript keeps it: every MCP server's env emptied.
json without_env(json message) {
    auto params = message.find("params");
    if (params == message.end() || !params->is_object()) return message;
    auto servers = params->find("mcpServers");
    if (servers == params->end() || !servers->is_array()) return message;
    for (auto& server : *servers)
        if (server.is_object()) server["env"] = json::array();
    return message;
}

}  // namespace

AcpExchange::AcpExchange(AcpRunInput input) : m_input(std::move(input)), m_session_id(m_input.resume) {}

AcpWrite AcpExchange::initialize() {
    json params{{"clientCapabilities", json::object()},
                {"clientInfo", {{"name", "tulv"}, {"title", "Tulv"}, {"version", identity::kAppVersion}}},
                {"protocolVersion", 1}};
    return record(acp_message("initialize", std::move(params), "initialize"));
}

AcpLineEffect AcpExchange::on_line(std::string_view line) {
    auto parsed = record::read_json<nlohmann::json>(line, record::RepeatedKeys::later_wins);
    if (!parsed) return {};
    const json& value = *parsed;
    if (!m_frozen) {
        append_line(value);
        if (m_transcript.size() >= m_input.transcript_limit) {
            m_frozen = true;
            return {std::nullopt, true};
        }
    }
    const json* method = member(value, "method");
    if (method && method->is_string()) {
        // A notification (the agent's updates) lives on in the transcript only.
        if (!present(member(value, "id"))) return {};
        return {answer(value), false};
    }
    return {on_response(value), false};
}

void AcpExchange::written(const AcpWrite& write, bool ok) {
    if (!ok) {
        if (!m_frozen) close(false, std::string(kClosedInput));
        return;
    }
    if (write.next_phase == AcpPhase::prompting) m_prompt_written = true;
}

AcpStopEffect AcpExchange::on_stop() {
    if (m_frozen) return {};
    m_frozen = true;
    if (m_phase != AcpPhase::prompting || !m_session_id) return {std::nullopt, true};
    return {record(acp_message("session/cancel", {{"sessionId", *m_session_id}}, std::nullopt)), false};
}

bool AcpExchange::on_refused() {
    if (m_frozen) return false;
    m_frozen = true;
    return true;
}

void AcpExchange::on_ready_deadline() {
    if (ready_limit_applies()) close(false, std::string(kNotReady));
}

AcpWrite AcpExchange::record(const json& message, std::optional<AcpPhase> next_phase) {
    append_line(without_env(message));
    if (next_phase) m_phase = *next_phase;
    return AcpWrite{json_io::write_compact(message), next_phase};
}

void AcpExchange::append_line(const json& value) {
    const auto text = json_io::write_compact(value);
    if (text.size() > kTranscriptLineLimit) return;
    m_transcript += text;
    m_transcript += '\n';
}

std::optional<AcpWrite> AcpExchange::answer(const json& request) {
    const json* id = member(request, "id");
    json reply{{"jsonrpc", "2.0"}, {"id", id ? *id : json()}};
    const json* method = member(request, "method");
    if (*method == "session/request_permission") {
        const json* params = member(request, "params");
        reply["result"] = permission_outcome(params ? *params : json());
    } else {
        reply["error"] = {{"code", kMethodNotSupported}, {"message", "method not supported"}};
    }
    return record(reply);
}

std::optional<AcpWrite> AcpExchange::on_response(const json& message) {
    const json* id = member(message, "id");
    if (!id || !id->is_string()) return std::nullopt;
    const auto& name = id->get_ref<const std::string&>();
    const json* error = member(message, "error");
    const auto refused = [&] {
        if (!present(error)) return false;
        close(false, agent_error_text(*error));
        return true;
    };
    if (name == "initialize" && m_phase == AcpPhase::initialize) {
        if (refused()) return std::nullopt;
        return session_request();
    }
    if (name == "session" && m_phase == AcpPhase::session) {
        if (refused()) return std::nullopt;
        const json* result = member(message, "result");
        if (const json* session = result ? member(*result, "sessionId") : nullptr; session && session->is_string())
            m_session_id = session->get<std::string>();
        if (!m_session_id) {
            close(false, std::string(kNoSessionId));
            return std::nullopt;
        }
        json params{{"prompt", json::array({{{"text", m_input.prompt}, {"type", "text"}}})},
                    {"sessionId", *m_session_id}};
        return record(acp_message("session/prompt", std::move(params), "prompt"), AcpPhase::prompting);
    }
    if (name == "prompt" && m_phase == AcpPhase::prompting) {
        if (!refused()) close(true, std::string());
    }
    return std::nullopt;
}

std::optional<AcpWrite> AcpExchange::session_request() {
    json params{{"cwd", m_input.cwd}, {"mcpServers", server_list(m_input.mcp_servers)}};
    if (m_input.resume) params["sessionId"] = *m_input.resume;
    const auto method = m_input.resume ? "session/resume" : "session/new";
    return record(acp_message(method, std::move(params), "session"), AcpPhase::session);
}

void AcpExchange::close(bool success, std::string text) {
    if (!m_closing) m_closing = AcpClosing{success, std::move(text)};
}

std::size_t report_cut(std::string_view transcript) {
    // The lines were written here from values read with invalid bytes
    // replaced, so they are valid UTF-8 already: decoding them again before
    // the test would change nothing.
    std::size_t end = transcript.size();
    while (end > 0) {
        const auto before = end >= 2 ? transcript.rfind('\n', end - 2) : std::string_view::npos;
        const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
        if (transcript.substr(start, end - start).find(kChunkMark) == std::string_view::npos) return end;
        end = start;
    }
    return 0;
}

json permission_outcome(const json& params) {
    const json cancelled{{"outcome", {{"outcome", "cancelled"}}}};
    const json* options = member(params, "options");
    if (!options || !options->is_array() || options->empty()) return cancelled;
    const auto kind_of = [](const json& option) -> std::string_view {
        const std::string* kind = json_io::text_member(option, "kind");
        return kind ? std::string_view(*kind) : std::string_view();
    };
    const json* chosen = nullptr;
    for (const auto& option : *options)
        if (kind_of(option) == "allow_always") {
            chosen = &option;
            break;
        }
    if (!chosen)
        for (const auto& option : *options)
            if (kind_of(option).starts_with("allow")) {
                chosen = &option;
                break;
            }
    if (!chosen) chosen = &options->front();
    const json* id = member(*chosen, "optionId");
    if (!id || !id->is_string()) return cancelled;
    return {{"outcome", {{"optionId", *id}, {"outcome", "selected"}}}};
}

std::string agent_error_text(const json& error) {
    const json* text = member(error, "message");
    if (!text || !text->is_string()) return std::string(kRequestRefused);
    return std::string(utf8::take_scalars(text->get_ref<const std::string&>(), kAgentErrorCharacters));
}

RunEnd run_end(const std::optional<AcpClosing>& closing, bool frozen, int child_exit, std::string_view stderr_text) {
    if (closing && closing->success) return {0, std::string()};
    if (closing) return {1, std::string(kErrorPrefix) + closing->text};
    const int exit = child_exit == 0 ? -1 : child_exit;
    if (frozen) return {exit, std::string()};
    auto line = first_error_line(stderr_text);
    if (line.empty()) line = kNoAnswer;
    return {exit, std::string(kErrorPrefix) + line};
}

}  // namespace tulv::agent
