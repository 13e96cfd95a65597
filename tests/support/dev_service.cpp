#include "dev_service.h"
#include "dev_service_catalogue.h"
#include "dev_service_media.h"
#include "test_helpers.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <boost/asio.hpp>
#include <atomic>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/url/parse.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/use_nothrow.h"

namespace tulv::testing {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

constexpr std::int64_t kSignatureWindow = 300;
// Bodies held in memory stay below this; larger ones go to files.
constexpr std::uint64_t kTextBodyLimit = 64u << 20;
// A file body goes out in pieces of this size.
constexpr std::size_t kFilePiece = 1u << 20;

std::string hex_of(const unsigned char* bytes, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

std::string key_bytes() {
    constexpr std::string_view hex = TULV_SIGNING_KEY_HEX;
    std::string key;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) key += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return key;
}

std::int64_t local_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

DevReply plain_health(const DevRequest&) { return DevReply::text(200, "ok"); }

struct Route {
    DevHandler handler;
    bool body_to_file = false;
};

// What the request line and headers say; the body is read after.
DevRequest request_from(const bhttp::request_header<>& head) {
    DevRequest request;
    request.method = std::string(head.method_string());
    request.target = std::string(head.target());
    const auto mark = request.target.find('?');
    request.path = request.target.substr(0, mark);
    if (mark != std::string::npos) request.query = request.target.substr(mark + 1);
    for (const auto& field : head) request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    return request;
}

// Asio opens and accepts sockets without close-on-exec, so every program a
// test starts would hold the service's port open, and so would the helpers
// it starts in turn, which outlive it by a moment: a service started again
// on that port then found it taken ("Address already in use").
void close_on_exec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

// How well `key` ("METHOD /path") matches `pattern`: the count of literal
// characters matched, none when it does not match.
std::optional<std::size_t> matched_length(std::string_view pattern, std::string_view key) {
    std::size_t literal = 0;
    for (;;) {
        const auto star = pattern.find('*');
        const auto piece = pattern.substr(0, star);
        if (!key.starts_with(piece)) return std::nullopt;
        literal += piece.size();
        key.remove_prefix(piece.size());
        if (star == std::string_view::npos) return key.empty() ? std::optional(literal) : std::nullopt;
        pattern.remove_prefix(star + 1);
        if (pattern.empty()) return literal;  // a final star: any rest
        const auto segment = key.find('/');
        if (segment == 0 || segment == std::string_view::npos) return std::nullopt;
        key.remove_prefix(segment);
    }
}

}  // namespace

std::optional<std::map<std::string, std::string>> dev_read_form(std::string_view text) {
    // The view reads the text it parsed: the text must outlive it.
    const std::string whole = "http://x/?" + std::string(text);
    auto url = boost::urls::parse_uri(whole);
    if (!url) return std::nullopt;
    std::map<std::string, std::string> form;
    for (const auto& param : url->params(boost::urls::encoding_opts(true))) form[param.key] = param.value;
    return form;
}

std::string dev_signature(std::string_view method, std::string_view path, std::string_view query,
                          std::string_view time, std::string_view token) {
    std::string text;
    text.append(method).append("\n").append(path.empty() ? "/" : path).append("\n").append(query).append("\n");
    text.append(time).append("\n").append(token);
    const std::string key = key_bytes();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), digest, &length);
    return hex_of(digest, length);
}

DevReply DevReply::json(unsigned status, const nlohmann::json& value) {
    DevReply reply;
    reply.status = status;
    reply.body = value.dump();
    reply.headers.emplace_back("Content-Type", "application/json");
    return reply;
}

DevReply DevReply::error(unsigned status, std::string_view code) {
    return json(status, nlohmann::json{{"error", std::string(code)}});
}

DevReply DevReply::text(unsigned status, std::string body, std::string content_type) {
    DevReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers.emplace_back("Content-Type", std::move(content_type));
    return reply;
}

struct DevService::Impl {
    Options options;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
    std::uint16_t port = 0;

    mutable std::mutex mutex;
    std::map<std::string, Route> handlers;
    std::map<std::string, std::deque<DevReply>> scripts;
    std::vector<DevRequest> received;
    json route_list = json::array();
    std::int64_t clock_offset = 0;
    std::vector<std::string> valid_tokens;
    std::unique_ptr<DevStore> store;
    std::unique_ptr<DevPlayers> players;
    DevMedia media;
    std::unique_ptr<TempDir> files;
    std::atomic<std::uint64_t> next_body{0};

    std::int64_t now() const {
        std::lock_guard lock(mutex);
        return local_seconds() + clock_offset;
    }

    // The signature check of a request that carries a bearer token.
    std::optional<DevReply> check_signature(DevRequest& request) {
        const std::string* authorization = request.header("authorization");
        if (!authorization || !std::string_view(*authorization).starts_with("Bearer ")) return std::nullopt;
        const std::string token = authorization->substr(7);
        const std::string* client = request.header("x-tulv-client");
        const std::string* time = request.header("x-tulv-time");
        const std::string* sign = request.header("x-tulv-sign");
        if (!client || !std::string_view(*client).starts_with("desktop/") || !time || !sign)
            return DevReply::error(401, "signature_missing");
        std::int64_t signed_at = 0;
        try {
            signed_at = std::stoll(*time);
        } catch (...) {
            return DevReply::error(401, "signature_invalid");
        }
        if (*sign != dev_signature(request.method, request.path, request.query, *time, token))
            return DevReply::error(401, "signature_invalid");
        const std::int64_t service_now = now();
        if (signed_at > service_now + kSignatureWindow || signed_at < service_now - kSignatureWindow) {
            auto reply = DevReply::error(401, "signature_expired");
            reply.headers.emplace_back("x-tulv-time", std::to_string(service_now));
            return reply;
        }
        {
            std::lock_guard lock(mutex);
            if (!valid_tokens.empty() && std::find(valid_tokens.begin(), valid_tokens.end(), token) == valid_tokens.end())
                return DevReply::error(401, "session_invalid");
        }
        request.token = token;
        return std::nullopt;
    }

    DevReply answer(DevRequest& request) {
        if (options.check_signatures) {
            if (auto refused = check_signature(request)) {
                std::lock_guard lock(mutex);
                received.push_back(request);
                return *refused;
            }
        }
        const std::string key = request.method + " " + request.path;
        DevHandler handler;
        {
            std::lock_guard lock(mutex);
            received.push_back(request);
            if (auto it = scripts.find(key); it != scripts.end() && !it->second.empty()) {
                DevReply reply = std::move(it->second.front());
                it->second.pop_front();
                return reply;
            }
            if (const Route* found = route_of(key)) handler = found->handler;
        }
        if (!handler) return DevReply::error(404, "not_found");
        return handler(request);
    }

    // The route of "METHOD /path": the exact one, else the pattern with the
    // most literal characters; with the mutex held.
    const Route* route_of(const std::string& key) const {
        if (auto it = handlers.find(key); it != handlers.end()) return &it->second;
        const Route* best_route = nullptr;
        std::size_t best = 0;
        for (const auto& [pattern, route] : handlers) {
            if (pattern.find('*') == std::string::npos) continue;
            if (const auto length = matched_length(pattern, key); length && *length >= best) {
                best = *length;
                best_route = &route;
            }
        }
        return best_route;
    }

    bool body_to_file(const DevRequest& request) const {
        std::lock_guard lock(mutex);
        const Route* route = route_of(request.method + " " + request.path);
        return route && route->body_to_file;
    }

    // The rest of the request, its body held in memory; false when the
    // connection is to be dropped.
    static Task<bool> read_text_body(tcp::socket& socket, beast::flat_buffer& buffer,
                                     bhttp::request_parser<bhttp::empty_body>& head, DevRequest& request) {
        // The length was not held to any limit while the head was read.
        if (head.content_length().value_or(0) > kTextBodyLimit) co_return false;
        bhttp::request_parser<bhttp::string_body> parser(std::move(head));
        parser.body_limit(kTextBodyLimit);
        auto [ec, n] = co_await bhttp::async_read(socket, buffer, parser, use_nothrow);
        if (ec) co_return false;
        request.body = std::move(parser.get().body());
        co_return true;
    }

    // The rest of the request, its body written to a new file piece by
    // piece as it arrives; false (and no file) when the connection is to be
    // dropped.
    Task<bool> read_file_body(tcp::socket& socket, beast::flat_buffer& buffer,
                              bhttp::request_parser<bhttp::empty_body>& head, DevRequest& request) {
        auto file = files->path() / ("body-" + std::to_string(next_body++));
        beast::error_code ec;
        {
            bhttp::request_parser<bhttp::file_body> parser(std::move(head));
            parser.body_limit(boost::none);
            parser.get().body().open(file.c_str(), beast::file_mode::write, ec);
            if (!ec) {
                auto [read_ec, n] = co_await bhttp::async_read(socket, buffer, parser, use_nothrow);
                ec = read_ec;
            }
        }  // the file is closed with the parser
        if (ec) {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
            co_return false;
        }
        request.body_file = std::move(file);
        co_return true;
    }

    static std::string head_of(const DevReply& reply, std::optional<std::size_t> length, bool chunked) {
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                           std::string(bhttp::obsolete_reason(static_cast<bhttp::status>(reply.status))) + "\r\n";
        for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        if (length) head += "Content-Length: " + std::to_string(*length) + "\r\n";
        if (chunked) head += "Transfer-Encoding: chunked\r\n";
        head += "\r\n";
        return head;
    }

    Task<void> session(tcp::socket socket) {
        beast::flat_buffer buffer;
        asio::steady_timer timer(socket.get_executor());
        for (;;) {
            bhttp::request_parser<bhttp::empty_body> head;
            // The head's parser would hold an announced length to its own
            // limit; which limit applies depends on the route.
            head.body_limit(boost::none);
            auto [head_ec, n] = co_await bhttp::async_read_header(socket, buffer, head, use_nothrow);
            if (head_ec) co_return;
            DevRequest request = request_from(head.get());
            const bool keep_alive = head.get().keep_alive();
            bool read = false;
            if (body_to_file(request)) {
                read = co_await read_file_body(socket, buffer, head, request);
            } else {
                read = co_await read_text_body(socket, buffer, head, request);
            }
            if (!read) co_return;

            DevReply reply = answer(request);
            if (!request.body_file.empty()) {
                std::error_code ignored;
                std::filesystem::remove(request.body_file, ignored);
            }
            if (reply.delay.count() > 0) {
                timer.expires_after(reply.delay);
                co_await timer.async_wait(use_nothrow);
            }
            if (reply.hang_up) co_return;
            const bool head_only = request.method == "HEAD";
            if (reply.live) {
                const bool sent = co_await send_live(socket, timer, reply);
                if (!sent) co_return;
            } else if (!reply.file.empty()) {
                const bool sent = co_await send_file(socket, std::move(reply), head_only);
                if (!sent) co_return;
            } else if (!reply.chunks.empty()) {
                auto head = head_of(reply, std::nullopt, true);
                auto [ec1, w1] = co_await asio::async_write(socket, asio::buffer(head), use_nothrow);
                if (ec1) co_return;
                for (const auto& [wait, piece] : reply.chunks) {
                    if (wait.count() > 0) {
                        timer.expires_after(wait);
                        co_await timer.async_wait(use_nothrow);
                    }
                    if (piece.empty()) continue;
                    std::string frame = fmt_hex(piece.size()) + "\r\n" + piece + "\r\n";
                    auto [ec2, w2] = co_await asio::async_write(socket, asio::buffer(frame), use_nothrow);
                    if (ec2) co_return;
                }
                std::string end = "0\r\n\r\n";
                auto [ec3, w3] = co_await asio::async_write(socket, asio::buffer(end), use_nothrow);
                if (ec3) co_return;
            } else {
                std::string out = head_of(reply, reply.body.size(), false);
                if (!head_only) out += reply.cut_after ? reply.body.substr(0, *reply.cut_after) : reply.body;
                auto [ec, w] = co_await asio::async_write(socket, asio::buffer(out), use_nothrow);
                if (ec || reply.cut_after) co_return;
            }
            if (!keep_alive) co_return;
        }
    }

    // Whether the peer closed its side or the connection broke. A live body
    // is only written to, so without this a peer that left unnoticed would
    // hold its stream (and whatever that stream takes) until the next write
    // failed.
    static bool peer_gone(tcp::socket& socket) {
        char byte = 0;
        const auto n = ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0) return true;
        return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    }

    // Sends the live body as it is produced; false when the peer went away.
    static Task<bool> send_live(tcp::socket& socket, asio::steady_timer& timer, const DevReply& reply) {
        auto head = head_of(reply, std::nullopt, true);
        auto [ec1, w1] = co_await asio::async_write(socket, asio::buffer(head), use_nothrow);
        if (ec1) co_return false;
        for (;;) {
            if (peer_gone(socket)) co_return false;
            auto poll = reply.live();
            if (!poll.piece.empty()) {
                std::string frame = fmt_hex(poll.piece.size()) + "\r\n" + poll.piece + "\r\n";
                auto [ec2, w2] = co_await asio::async_write(socket, asio::buffer(frame), use_nothrow);
                if (ec2) co_return false;
            }
            if (poll.ended) break;
            if (poll.piece.empty()) {
                timer.expires_after(std::chrono::milliseconds(20));
                co_await timer.async_wait(use_nothrow);
            }
        }
        std::string end = "0\r\n\r\n";
        auto [ec3, w3] = co_await asio::async_write(socket, asio::buffer(end), use_nothrow);
        co_return !ec3;
    }

    // Sends the reply's file in pieces; a file that cannot be read is a 500.
    // False when the connection is to be dropped.
    static Task<bool> send_file(tcp::socket& socket, DevReply reply, bool head_only) {
        beast::file file;
        beast::error_code ec;
        file.open(reply.file.c_str(), beast::file_mode::scan, ec);
        const std::uint64_t size = ec ? 0 : file.size(ec);
        if (ec) {
            const auto refused = DevReply::error(500, "file_unreadable");
            std::string out = head_of(refused, refused.body.size(), false) + refused.body;
            auto [refused_ec, w] = co_await asio::async_write(socket, asio::buffer(out), use_nothrow);
            co_return !refused_ec;
        }
        const auto head = head_of(reply, size, false);
        auto [head_ec, w1] = co_await asio::async_write(socket, asio::buffer(head), use_nothrow);
        if (head_ec) co_return false;
        if (head_only) co_return true;
        std::vector<char> piece(kFilePiece);
        for (std::uint64_t left = size; left > 0;) {
            const auto n = file.read(piece.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size())), ec);
            // A file cut short while it is sent: the peer sees a short body.
            if (ec || n == 0) co_return false;
            auto [piece_ec, w2] = co_await asio::async_write(socket, asio::buffer(piece.data(), n), use_nothrow);
            if (piece_ec) co_return false;
            left -= n;
        }
        co_return true;
    }

    static std::string fmt_hex(std::size_t n) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%zx", n);
        return buf;
    }

    Task<void> accept_loop() {
        for (;;) {
            auto [ec, socket] = co_await acceptor.async_accept(use_nothrow);
            if (ec) co_return;
            // Stream events go out as they are written; without this the
            // second small write of an answer waits for the peer's delayed
            // acknowledgement of the first (tens of milliseconds).
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            close_on_exec(socket.native_handle());
            asio::co_spawn(io, session(std::move(socket)), [](std::exception_ptr) {});
        }
    }
};

DevService::DevService(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Result<std::unique_ptr<DevService>> DevService::start(Options options) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    try {
        impl->files = std::make_unique<TempDir>();
    } catch (const std::exception& e) {
        return fail(std::string("开发服务无法建临时目录：") + e.what());
    }
    impl->store = std::make_unique<DevStore>(impl->options.data_dir);
    impl->players = std::make_unique<DevPlayers>(*impl->store);
    boost::system::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), impl->options.port);
    impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec) close_on_exec(impl->acceptor.native_handle());
    if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(endpoint, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail("开发服务无法监听：" + ec.message());
    impl->port = impl->acceptor.local_endpoint().port();

    impl->handlers["GET /health"] = {plain_health};
    impl->handlers["GET /api/player-i18n"] = {serve_player_i18n};
    Impl* raw = impl.get();
    impl->handlers["GET /media/*"] = {[raw](const DevRequest& request) { return raw->media.serve(request); }};
    impl->handlers["GET /api/routes"] = {[raw](const DevRequest&) {
        std::lock_guard lock(raw->mutex);
        return DevReply::json(200, json{{"routes", raw->route_list}});
    }};
    asio::co_spawn(impl->io, impl->accept_loop(), [](std::exception_ptr) {});
    impl->thread = std::thread([raw] { raw->io.run(); });
    return std::unique_ptr<DevService>(new DevService(std::move(impl)));
}

DevService::~DevService() {
    asio::post(m_impl->io, [impl = m_impl.get()] {
        boost::system::error_code ignored;
        impl->acceptor.close(ignored);
    });
    m_impl->io.stop();
    if (m_impl->thread.joinable()) m_impl->thread.join();
}

std::uint16_t DevService::port() const { return m_impl->port; }

DevStore& DevService::store() { return *m_impl->store; }
DevPlayers& DevService::players() { return *m_impl->players; }

std::string DevRequest::bearer() const {
    if (token) return *token;
    const std::string* authorization = header("authorization");
    constexpr std::string_view kPrefix = "Bearer ";
    if (!authorization || !authorization->starts_with(kPrefix)) return {};
    return authorization->substr(kPrefix.size());
}
DevMedia& DevService::media() { return m_impl->media; }
const std::filesystem::path& DevService::files() const { return m_impl->files->path(); }

std::string DevService::url() const { return "http://127.0.0.1:" + std::to_string(m_impl->port); }

void DevService::route(std::string method, std::string path, DevHandler handler) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->handlers[method + " " + path] = {std::move(handler)};
}

void DevService::route_to_file(std::string method, std::string path, DevHandler handler) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->handlers[method + " " + path] = {std::move(handler), true};
}

void DevService::script(std::string method, std::string path, DevReply reply) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->scripts[method + " " + path].push_back(std::move(reply));
}

void DevService::set_route_list(const nlohmann::json& routes) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->route_list = routes;
}

void DevService::set_clock_offset(std::int64_t seconds) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->clock_offset = seconds;
}

std::int64_t DevService::service_time() const { return m_impl->now(); }

void DevService::set_valid_tokens(std::vector<std::string> tokens) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->valid_tokens = std::move(tokens);
}

std::vector<DevRequest> DevService::requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->received;
}

std::size_t DevService::count(std::string_view method, std::string_view path) const {
    std::lock_guard lock(m_impl->mutex);
    return static_cast<std::size_t>(std::count_if(m_impl->received.begin(), m_impl->received.end(), [&](const DevRequest& r) {
        return r.method == method && r.path == path;
    }));
}

void DevService::clear_requests() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->received.clear();
}

}  // namespace tulv::testing
