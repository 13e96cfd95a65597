#include "plugins/mcp_client.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <fmt/format.h>

#include "base/identity.h"
#include "base/json.h"
#include "base/utf8.h"
#include "os/child_process.h"

namespace tulv::plugins {
namespace {

using nlohmann::json;
using namespace asio::experimental::awaitable_operators;

constexpr std::size_t kReadPiece = 64 * 1024;
constexpr int kMethodNotFound = -32601;

std::string compact(const json& value) { return json_io::write_compact(value); }

// What the next message of the server turned out to be.
// The stream ended (no text), or a line was no message (the text is the
// line as it came).
enum class NextError { closed, unreadable };
using Next = KindedResult<Response, NextError>;

class Connection {
public:
    explicit Connection(os::Child& child) : m_child(child) {}

    // The pipe's own failure text is in the player's language; the reason
    // goes to the gateway, which reads English.
    Task<Result<>> send(const json& message) {
        auto written = co_await m_child.write_stdin(compact(message) + "\n");
        if (!written) co_return fail(std::string("the server's input is closed"));
        co_return Result<>{};
    }

    Task<Result<>> request(std::int64_t id, std::string_view method, json params) {
        json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
        if (!params.is_null()) message["params"] = std::move(params);
        co_return co_await send(message);
    }

    // The next response, the server's own requests answered on the way.
    Task<Next> next_response() {
        Next next = fail(NextError::closed, {});
        for (;;) {
            auto line = co_await next_line();
            if (!line) break;
            auto message = read_message(*line);
            if (!message) {
                next = fail(NextError::unreadable, std::move(*line));
                break;
            }
            if (auto* response = std::get_if<Response>(&*message)) {
                next = std::move(*response);
                break;
            }
            if (auto* asked = std::get_if<ServerRequest>(&*message)) co_await answer(*asked);
        }
        co_return Next(std::move(next));
    }

private:
    // A reply the server cannot take is its own trouble: the exchange goes on
    // until it fails where the client waits.
    Task<void> answer(const ServerRequest& asked) {
        json reply = {{"jsonrpc", "2.0"}, {"id", asked.id}};
        if (asked.method == "ping") reply["result"] = json::object();
        else reply["error"] = {{"code", kMethodNotFound}, {"message", "Method not found"}};
        (void)co_await send(reply);
    }

    Task<std::optional<std::string>> next_line() {
        while (m_lines.empty() && !m_ended) {
            auto bytes = co_await m_child.read_some(os::StdStream::out, kReadPiece);
            std::vector<std::string> complete;
            if (!bytes || bytes->empty() || !m_reader.feed(*bytes, complete)) m_ended = true;
            for (auto& line : complete) m_lines.push_back(std::move(line));
        }
        std::optional<std::string> line;
        if (!m_lines.empty()) {
            line = std::move(m_lines.front());
            m_lines.pop_front();
        }
        co_return std::optional<std::string>(std::move(line));
    }

    os::Child& m_child;
    MessageLines m_reader;
    std::deque<std::string> m_lines;
    bool m_ended = false;
};

bool is_known_version(std::string_view version) {
    return std::ranges::find(kKnownVersions, version) != std::end(kKnownVersions);
}

bool is_blank(std::string_view text) { return utf8::trim_white_space(text).empty(); }

std::optional<std::string> server_title(const json& result) {
    const auto info = result.find("serverInfo");
    if (info == result.end() || !info->is_object()) return std::nullopt;
    if (const auto title = info->find("title"); title != info->end() && title->is_string() &&
                                                 !is_blank(title->get_ref<const std::string&>()))
        return title->get<std::string>();
    if (const auto name = info->find("name"); name != info->end() && name->is_string()) return name->get<std::string>();
    return std::nullopt;
}

// The server's title goes to `title`.
Task<Result<>> handshake(Connection& connection, std::optional<std::string>& title) {
    json params = {{"capabilities", json::object()},
                   {"clientInfo", {{"name", "tulv"}, {"version", identity::kAppVersion}}},
                   {"protocolVersion", kProtocolVersion}};
    if (auto sent = co_await connection.request(0, "initialize", std::move(params)); !sent)
        co_return fail("Send message error " + sent.error() + ", when send initialize request");
    auto next = co_await connection.next_response();
    if (!next && next.error().kind == NextError::closed)
        co_return fail(std::string("connection closed: initialize response"));
    if (!next) co_return fail("expect initialized response, but received: " + next.error().text);
    const auto& response = *next;
    const bool ours = response.id == 0;
    if (response.is_error && !ours)
        co_return fail("uncorrelated error response: expected id 0, error response carried " + compact(response.id));
    if (response.is_error) co_return fail("JSON-RPC error: " + compact(response.body));
    if (!ours) co_return fail("conflict initialized response id: expected 0, got " + compact(response.id));
    const auto& result = response.body;
    const auto version = result.is_object() ? result.find("protocolVersion") : result.end();
    if (!result.is_object() || version == result.end() || !version->is_string())
        co_return fail("expect initialized result, but received: " + compact(result));
    if (!is_known_version(version->get_ref<const std::string&>()))
        co_return fail(fmt::format("no compatible protocol version (client: {}, server: {})", kProtocolVersion,
                                   version->get_ref<const std::string&>()));
    title = server_title(result);
    const json initialized = {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
    if (auto sent = co_await connection.send(initialized); !sent)
        co_return fail("Send message error " + sent.error() + ", when send initialized notification");
    co_return Result<>{};
}

// One page: its tools appended, `cursor` the next page's or none after the
// last.
Task<Result<>> list_page(Connection& connection, std::int64_t id, std::optional<std::string>& cursor,
                         std::vector<ToolInfo>& tools) {
    json params = json::object();
    if (cursor) params["cursor"] = *cursor;
    if (auto sent = co_await connection.request(id, "tools/list", std::move(params)); !sent)
        co_return fail("Transport send error: " + sent.error());
    for (;;) {
        auto next = co_await connection.next_response();
        if (!next && next.error().kind == NextError::closed) co_return fail(std::string("Transport closed"));
        if (!next) co_return fail(std::string("Unexpected response type"));
        const auto& response = *next;
        // An answer to nothing this client asked is passed over.
        if (response.id != id) continue;
        if (response.is_error) co_return fail("Mcp error: " + compact(response.body));
        const auto& result = response.body;
        const auto listed = result.is_object() ? result.find("tools") : result.end();
        if (!result.is_object() || listed == result.end() || !listed->is_array())
            co_return fail(std::string("Unexpected response type"));
        for (const auto& tool : *listed) {
            auto info = read_tool(tool);
            if (!info) co_return fail(std::string("Unexpected response type"));
            tools.push_back(std::move(*info));
        }
        cursor.reset();
        if (const auto next_cursor = result.find("nextCursor"); next_cursor != result.end() && next_cursor->is_string())
            cursor = next_cursor->get<std::string>();
        co_return Result<>{};
    }
}

// Standard input closed, the child gets a moment to end on its own.
Task<void> close_connection(os::Child& child, std::chrono::steady_clock::duration close_wait) {
    child.close_stdin();
    asio::steady_timer timer(co_await asio::this_coro::executor, close_wait);
    boost::system::error_code ignored;
    (void)co_await (child.wait() || timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored)));
}

}  // namespace

Task<Result<>> list_plugin_tools(os::Child& child, std::chrono::steady_clock::duration close_wait,
                                 ServerTools& server) {
    Connection connection(child);
    auto shaken = co_await handshake(connection, server.title);
    CO_TRY(shaken);
    std::optional<std::string> cursor;
    for (std::int64_t id = 1;; ++id) {
        auto listed = co_await list_page(connection, id, cursor, server.tools);
        CO_TRY(listed);
        if (!cursor) break;
    }
    co_await close_connection(child, close_wait);
    co_return Result<>{};
}

}  // namespace tulv::plugins
