#include "support/page_inspector.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <map>
#include <optional>
#include <random>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace tulv::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

constexpr const char* kLoopback = "127.0.0.1";
// The page's objects that a test's evaluation made.
constexpr const char* kGroup = "tulv-test";

// Writes give up after `limit` on their own; a blocking read would not (the
// socket layer waits again after the time-out), so reads run through
// `run_limited`.
void limit_writes(tcp::socket& socket, std::chrono::milliseconds limit) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Runs one asynchronous operation started by `start` for at most `limit`:
// one still open then is ended by closing the socket, so that an inspector
// that never answers fails the test instead of hanging it.
template <class Start>
beast::error_code run_limited(tcp::socket& socket, std::chrono::milliseconds limit, Start start) {
    auto& io = static_cast<asio::io_context&>(socket.get_executor().context());
    std::optional<beast::error_code> result;
    start([&result](beast::error_code ec, auto&&...) { result = ec; });
    io.restart();
    io.run_for(limit);
    if (result) return *result;
    beast::error_code ignored;
    socket.close(ignored);
    io.restart();
    io.run();
    return asio::error::timed_out;
}

Result<> connect_to(tcp::socket& socket, unsigned short port, std::chrono::milliseconds limit) {
    beast::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::make_address(kLoopback), port), ec);
    if (ec) return fail("the page inspector does not answer: " + ec.message());
    limit_writes(socket, limit);
    return {};
}

// The inspector's list of pages is an HTML table: each row names the page's
// address and, in its button, the socket path of its session. The view is
// the address's last parameter, or one followed by others (the game
// window's page).
Result<std::string> socket_path(std::string_view listing, std::string_view view) {
    const std::string marker = "view=" + std::string(view);
    auto page = listing.find(marker);
    while (page != std::string_view::npos) {
        const auto after = page + marker.size();
        if (after < listing.size() && (listing[after] == '<' || listing[after] == '&')) break;
        page = listing.find(marker, after);
    }
    if (page == std::string_view::npos) return fail("no page shows the view " + std::string(view));
    const auto start = listing.find("/socket/", page);
    const auto end = start == std::string_view::npos ? start : listing.find('\'', start);
    if (end == std::string_view::npos) return fail("the page list names no socket for " + std::string(view));
    return std::string(listing.substr(start, end - start));
}

Result<std::string> page_list(unsigned short port, std::chrono::milliseconds limit) {
    asio::io_context io;
    tcp::socket socket(io);
    TRY(connect_to(socket, port, limit));
    http::request<http::empty_body> request(http::verb::get, "/", 11);
    request.set(http::field::host, std::string(kLoopback) + ":" + std::to_string(port));
    beast::error_code ec;
    http::write(socket, request, ec);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    if (!ec)
        ec = run_limited(socket, limit, [&](auto done) { http::async_read(socket, buffer, response, std::move(done)); });
    if (ec) return fail("the page inspector's list could not be read: " + ec.message());
    return std::move(response.body());
}

// One session with a page: messages to it go wrapped for its target, and
// its answers come back wrapped the same way. The target is the one the
// inspector announces first, or the one a navigation commits in its place.
class PageSession {
public:
    PageSession() = default;
    // A session ends with the WebSocket's own close, so that the inspector
    // lets go of the page's target before another session asks for it.
    ~PageSession() {
        if (!m_ws.is_open()) return;
        (void)run_limited(m_ws.next_layer(), std::chrono::seconds(5),
                          [&](auto done) { m_ws.async_close(websocket::close_code::normal, std::move(done)); });
    }
    PageSession(const PageSession&) = delete;
    PageSession& operator=(const PageSession&) = delete;

    Result<> open(unsigned short port, const std::string& path, std::chrono::milliseconds limit) {
        TRY(connect_to(m_ws.next_layer(), port, limit));
        const auto host = std::string(kLoopback) + ":" + std::to_string(port);
        const auto ec = run_limited(m_ws.next_layer(), limit,
                                    [&](auto done) { m_ws.async_handshake(host, path, std::move(done)); });
        if (ec) return fail("the page inspector refused the session: " + ec.message());
        while (m_target.empty()) TRY(next(limit));
        return {};
    }

    // Sends one command to the page and waits up to `limit` for its answer's result.
    Result<json> call(std::string method, json params, std::chrono::milliseconds limit) {
        const json inner = TRY(send(std::move(method), std::move(params), limit));
        const int id = inner["id"];
        for (;;) {
            const json message = TRY(next(limit));
            if (m_target.empty()) return fail(std::string("the page went away before it answered"));
            if (message.value("method", "") != "Target.dispatchMessageFromTarget") continue;
            const json answer = json::parse(message["params"].value("message", ""), nullptr, false);
            if (!answer.is_object() || answer.value("id", 0) != id) continue;
            if (answer.contains("error")) return fail("the page refused " + inner.dump() + ": " + answer["error"].dump());
            return answer.value("result", json::object());
        }
    }

    // Sends one command to the page without waiting for its answer (which
    // `call` passes over); the command as sent.
    Result<json> send(std::string method, json params, std::chrono::milliseconds limit) {
        const int id = ++m_last_id;
        json inner{{"id", id}, {"method", std::move(method)}, {"params", std::move(params)}};
        const json outer{{"id", id},
                         {"method", "Target.sendMessageToTarget"},
                         {"params", {{"targetId", m_target}, {"message", inner.dump()}}}};
        limit_writes(m_ws.next_layer(), limit);
        beast::error_code ec;
        m_ws.write(asio::buffer(outer.dump()), ec);
        if (ec) return fail("the page inspector's session broke: " + ec.message());
        return inner;
    }

private:
    // The next message; what it says of the page's target is taken in.
    Result<json> next(std::chrono::milliseconds limit) {
        beast::flat_buffer buffer;
        const auto ec = run_limited(m_ws.next_layer(), limit, [&](auto done) { m_ws.async_read(buffer, std::move(done)); });
        if (ec) return fail("no answer from the page inspector: " + ec.message());
        json message = json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
        if (!message.is_object()) return fail(std::string("the page inspector sent something unreadable"));
        follow_target(message);
        return message;
    }

    void follow_target(const json& message) {
        const auto method = message.value("method", "");
        const json params = message.value("params", json::object());
        if (method == "Target.targetCreated") {
            const json info = params.value("targetInfo", json::object());
            if (!info.value("isProvisional", false)) m_target = info.value("targetId", "");
        } else if (method == "Target.didCommitProvisionalTarget") {
            m_target = params.value("newTargetId", "");
        } else if (method == "Target.targetDestroyed" && params.value("targetId", "") == m_target) {
            m_target.clear();
        }
    }

    asio::io_context m_io;
    websocket::stream<tcp::socket> m_ws{m_io};
    std::string m_target;
    int m_last_id = 0;
};

// The value of an evaluation's result, or what it threw.
Result<json> value_of(const json& result) {
    const json& value = result.value("result", json::object());
    if (result.value("wasThrown", false))
        return fail("the script threw: " + value.value("description", value.value("value", json()).dump()));
    return value.value("value", json());
}

Result<std::unique_ptr<PageSession>> new_session(unsigned short port, std::string_view view,
                                                 std::chrono::milliseconds limit) {
    const std::string listing = TRY(page_list(port, limit));
    const std::string path = TRY(socket_path(listing, view));
    auto session = std::make_unique<PageSession>();
    if (auto opened = session->open(port, path, limit); !opened)
        return fail(opened.error() + " (session " + path + "; page list: " + listing + ")");
    return session;
}

}  // namespace

struct PageInspector::Sessions {
    std::map<std::string, std::unique_ptr<PageSession>, std::less<>> by_view;
};

PageInspector::PageInspector(unsigned short port, std::shared_ptr<NumberClaim> claim)
    : m_port(port), m_claim(std::move(claim)), m_sessions(std::make_shared<Sessions>()) {}

Result<PageInspector> PageInspector::on_free_port() {
    // Below the kernel's ephemeral range (32768 and up on Linux by default):
    // a connection of another process never takes such a port meanwhile.
    std::random_device seed;
    auto claim = claim_number("ports", 20000, 12000, std::uniform_int_distribution<int>(0, 11999)(seed), [](int port) {
        asio::io_context io;
        tcp::acceptor acceptor(io);
        beast::error_code ec;
        acceptor.open(tcp::v4(), ec);
        if (!ec) acceptor.bind(tcp::endpoint(asio::ip::make_address(kLoopback), static_cast<unsigned short>(port)), ec);
        return !ec;
    });
    if (!claim) return fail("no free loopback port below the ephemeral range");
    const auto port = static_cast<unsigned short>(claim->number());
    return PageInspector(port, std::make_shared<NumberClaim>(std::move(*claim)));
}

std::string PageInspector::address() const { return std::string(kLoopback) + ":" + std::to_string(m_port); }

Result<json> PageInspector::evaluate(std::string_view view, std::string_view expression,
                                     std::chrono::milliseconds limit) const {
    auto found = m_sessions->by_view.find(view);
    if (found == m_sessions->by_view.end()) {
        auto made = TRY(new_session(m_port, view, limit));
        found = m_sessions->by_view.emplace(std::string(view), std::move(made)).first;
    }
    // Wrapped in a promise, so that a plain value and a promise are waited
    // on alike: the inspector hands a promise back as an object to await
    // (its `evaluate` takes no `awaitPromise`).
    const std::string wrapped = "Promise.resolve((" + std::string(expression) + "\n))";
    // The promise stays in the page for as long as the session holds its
    // group, so the group is let go once its value came.
    PageSession& session = *found->second;
    auto evaluated = session.call("Runtime.evaluate", {{"expression", wrapped}, {"objectGroup", kGroup}}, limit);
    if (evaluated && !evaluated->value("wasThrown", false)) {
        const json promise = evaluated->value("result", json::object()).value("objectId", "");
        evaluated = session.call("Runtime.awaitPromise", {{"promiseObjectId", promise}, {"returnByValue", true}}, limit);
    }
    if (evaluated) {
        if (auto released = session.send("Runtime.releaseObjectGroup", {{"objectGroup", kGroup}}, limit); !released)
            evaluated = fail(released.error());
    }
    if (evaluated) return value_of(*evaluated);
    m_sessions->by_view.erase(found);
    return fail("evaluating: " + evaluated.error() + "; " + probe(view));
}

std::string PageInspector::probe(std::string_view view) const {
    auto session = new_session(m_port, view, std::chrono::seconds(5));
    if (!session) return "then " + session.error();
    const auto one = (*session)->call("Runtime.evaluate", {{"expression", "1"}}, std::chrono::seconds(5));
    return one ? "then a new session evaluated 1" : "then a new session's 1: " + one.error();
}

json PageInspector::value_or_failure(std::string_view view, std::string_view expression) const {
    auto value = evaluate(view, expression, std::chrono::seconds(10));
    return value ? *value : json{{"inspector failed", value.error()}};
}

bool PageInspector::click(std::string_view view, std::string_view selector) const {
    const std::string script = "(() => { const e = document.querySelector(" + json(selector).dump() +
                               "); if (!e || e.disabled) return false; e.click(); return true; })()";
    return value_or_failure(view, script) == true;
}

std::string invoke_script(std::string_view command, const json& args) {
    const json address = "ipc://localhost/" + std::string(command);
    const json body = args.dump();
    return "fetch(" + address.dump() +
           ", {method: 'POST', headers: {'Content-Type': 'application/json', 'X-Tulv-Invoke': '1'}, body: " +
           body.dump() +
           "}).then(async (r) => { const t = await r.text(); if (!r.ok) throw new Error(t); return t ? JSON.parse(t) : null; })";
}

std::string invoke_from_pet(const PageInspector& inspector, std::string_view command, const json& args) {
    auto answer = inspector.evaluate("pet", invoke_script(command, args));
    return answer ? answer->dump() : "error " + answer.error();
}

}  // namespace tulv::testing
