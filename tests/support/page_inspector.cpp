#include "support/page_inspector.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <optional>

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
// its answers come back wrapped the same way.
class PageSession {
public:
    PageSession(asio::io_context& io, std::chrono::milliseconds limit) : m_ws(io), m_limit(limit) {}
    // A session ends with the WebSocket's own close, so that the inspector
    // lets go of the page's target before the next session asks for it.
    ~PageSession() {
        if (!m_ws.is_open()) return;
        (void)run_limited(m_ws.next_layer(), m_limit,
                          [&](auto done) { m_ws.async_close(websocket::close_code::normal, std::move(done)); });
    }
    PageSession(const PageSession&) = delete;
    PageSession& operator=(const PageSession&) = delete;

    Result<> open(unsigned short port, const std::string& path) {
        TRY(connect_to(m_ws.next_layer(), port, m_limit));
        const auto host = std::string(kLoopback) + ":" + std::to_string(port);
        const auto ec = run_limited(m_ws.next_layer(), m_limit,
                                    [&](auto done) { m_ws.async_handshake(host, path, std::move(done)); });
        if (ec) return fail("the page inspector refused the session: " + ec.message());
        // The page's target is announced first; everything goes to it.
        while (m_target.empty()) {
            const json message = TRY(next());
            if (message.value("method", "") == "Target.targetCreated")
                m_target = message["params"]["targetInfo"].value("targetId", "");
        }
        return {};
    }

    // Sends one command to the page and waits for its answer's result.
    Result<json> call(std::string method, json params) {
        const int id = ++m_last_id;
        const json inner{{"id", id}, {"method", std::move(method)}, {"params", std::move(params)}};
        const json outer{{"id", id},
                         {"method", "Target.sendMessageToTarget"},
                         {"params", {{"targetId", m_target}, {"message", inner.dump()}}}};
        beast::error_code ec;
        m_ws.write(asio::buffer(outer.dump()), ec);
        if (ec) return fail("the page inspector's session broke: " + ec.message());
        for (;;) {
            const json message = TRY(next());
            if (message.value("method", "") != "Target.dispatchMessageFromTarget") continue;
            const json answer = json::parse(message["params"].value("message", ""), nullptr, false);
            if (!answer.is_object() || answer.value("id", 0) != id) continue;
            if (answer.contains("error")) return fail("the page refused " + inner.dump() + ": " + answer["error"].dump());
            return answer.value("result", json::object());
        }
    }

private:
    Result<json> next() {
        beast::flat_buffer buffer;
        const auto ec =
            run_limited(m_ws.next_layer(), m_limit, [&](auto done) { m_ws.async_read(buffer, std::move(done)); });
        if (ec) return fail("no answer from the page inspector: " + ec.message());
        json message = json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
        if (!message.is_object()) return fail(std::string("the page inspector sent something unreadable"));
        return message;
    }

    websocket::stream<tcp::socket> m_ws;
    std::chrono::milliseconds m_limit;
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

}  // namespace

Result<PageInspector> PageInspector::on_free_port() {
    asio::io_context io;
    tcp::acceptor acceptor(io);
    beast::error_code ec;
    acceptor.open(tcp::v4(), ec);
    if (!ec) acceptor.bind(tcp::endpoint(asio::ip::make_address(kLoopback), 0), ec);
    if (ec) return fail("no free loopback port: " + ec.message());
    return PageInspector(acceptor.local_endpoint().port());
}

std::string PageInspector::address() const { return std::string(kLoopback) + ":" + std::to_string(m_port); }

Result<json> PageInspector::evaluate(std::string_view view, std::string_view expression,
                                     std::chrono::milliseconds limit) const {
    const std::string listing = TRY(page_list(m_port, limit));
    const std::string path = TRY(socket_path(listing, view));
    asio::io_context io;
    PageSession session(io, limit);
    if (auto opened = session.open(m_port, path); !opened)
        return fail(opened.error() + " (session " + path + "; page list: " + listing + ")");
    // Wrapped in a promise, so that a plain value and a promise are waited
    // on alike: the inspector hands a promise back as an object to await.
    const std::string wrapped = "Promise.resolve((" + std::string(expression) + "\n))";
    const auto evaluated = session.call("Runtime.evaluate", {{"expression", wrapped}});
    if (!evaluated) return fail("evaluating: " + evaluated.error() + "; " + probe(view));
    if (evaluated->value("wasThrown", false)) return value_of(*evaluated);
    const json promise = evaluated->value("result", json::object()).value("objectId", "");
    const auto awaited = session.call("Runtime.awaitPromise", {{"promiseObjectId", promise}, {"returnByValue", true}});
    if (!awaited) return fail("awaiting the value: " + awaited.error() + "; " + probe(view));
    return value_of(*awaited);
}

std::string PageInspector::probe(std::string_view view) const {
    const auto listing = page_list(m_port, std::chrono::seconds(5));
    if (!listing) return "then the page list: " + listing.error();
    const auto path = socket_path(*listing, view);
    if (!path) return "then: " + path.error();
    asio::io_context io;
    PageSession session(io, std::chrono::seconds(5));
    if (auto opened = session.open(m_port, *path); !opened) return "then a new session: " + opened.error();
    const auto one = session.call("Runtime.evaluate", {{"expression", "1"}});
    return one ? "then a new session evaluated 1" : "then a new session's 1: " + one.error();
}

std::string invoke_script(std::string_view command, const json& args) {
    const json address = "ipc://localhost/" + std::string(command);
    const json body = args.dump();
    return "fetch(" + address.dump() +
           ", {method: 'POST', headers: {'Content-Type': 'application/json', 'X-Tulv-Invoke': '1'}, body: " +
           body.dump() +
           "}).then(async (r) => { const t = await r.text(); if (!r.ok) throw new Error(t); return t ? JSON.parse(t) : null; })";
}

}  // namespace tulv::testing
