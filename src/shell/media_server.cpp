#include "shell/media_server.h"

#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/async.h"
#include "base/guarded.h"
#include "base/fd.h"
#include "base/runtime.h"
#include "base/hex.h"
#include "base/text.h"
#include "base/use_nothrow.h"
#include "log/logger.h"
#include "log/runtime_log.h"
#include "os/descriptors.h"
#include "shell/media_file.h"
#include "shell/media_request.h"
#include "shell/web_assets.h"

namespace tulv::shell {
namespace {

namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using Strand = asio::strand<asio::io_context::executor_type>;

constexpr auto kIdleTimeout = std::chrono::seconds(30);
constexpr unsigned kIoThreads = 2;
// Route calls and file reads; a few, since a player asks for several ranges
// at once and a route may block on the disk.
constexpr unsigned kBlockingThreads = 4;
// Asset files are answered like cached videos.
constexpr StreamCaps kAssetCaps = kCachedVideoCaps;
constexpr FileAnswerTexts kAssetTexts{"找不到该文件。", "文件为空。", "读取文件失败。"};

std::string random_token() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
    return hex::lower(bytes, sizeof bytes);
}

// One accepted connection. Everything in it is touched on its strand only.
struct Connection {
    Connection(tcp::socket socket, Strand s) : strand(s), stream(std::move(socket)), wake(s) {}

    void close() {
        closed = true;
        stream.close();
        wake.cancel();
    }

    Strand strand;
    beast::tcp_stream stream;
    // Under the server's listing lock: its place among the connections that showed
    // no token yet, and whether the server still counts it.
    std::optional<std::list<std::shared_ptr<Connection>>::iterator> waiting_at;
    bool listed = false;
    // Ends the wait for a route's answer: the answer came, the route's time
    // limit passed, or the server stops.
    asio::steady_timer wake;
    bool closed = false;
};

// The answer a route owes one request, shared by the waiting connection and
// the route's responder. The responder may outlive the connection and the
// server; it then finds the slot shut and its answer is dropped.
class AnswerSlot {
public:
    explicit AnswerSlot(Connection& connection) : m_held(Held{.connection = &connection, .answer = std::nullopt}) {}

    // Any thread: hands the answer to the connection's strand.
    void deliver(std::shared_ptr<AnswerSlot> self, ProtocolResponse answer) {
        auto held = m_held.lock_ignoring_poison();
        if (!held->connection) return;
        asio::post(held->connection->strand, [self = std::move(self), answer = std::move(answer)]() mutable {
            self->settle(std::move(answer));
        });
    }

    // The connection's strand: no answer can arrive after this.
    std::optional<ProtocolResponse> shut() {
        auto held = m_held.lock_ignoring_poison();
        held->connection = nullptr;
        return std::move(held->answer);
    }

private:
    void settle(ProtocolResponse answer) {
        auto held = m_held.lock_ignoring_poison();
        if (!held->connection) return;
        held->answer = std::move(answer);
        held->connection->wake.cancel();
    }

    struct Held {
        Connection* connection = nullptr;  // none once shut
        std::optional<ProtocolResponse> answer;
    };
    Guarded<Held> m_held;
};

// What a request comes to: an answer at once, or work for the blocking pool
// that answers through its responder, within its route's caps.
struct Routed {
    std::optional<ProtocolResponse> now;
    std::function<void(StreamResponder)> work;
    StreamCaps caps;
    std::string route;  // the route's prefix or "asset", for the log
};

Routed answer_now(std::uint16_t status, std::string_view text) { return {protocol_text_error(status, text), {}, {}, {}}; }

// An answer above its caps is a fault of the route: the page gets a clear
// error instead of a body the player would take for the whole.
ProtocolResponse within_caps(ProtocolResponse answer, const StreamCaps& caps, const std::string& route) {
    const auto cap = answer.status == 206 ? caps.part_bytes : caps.whole_bytes;
    const bool tail_allowed = !answer.tail || (caps.whole_ranges && answer.tail->piece_bytes > 0 &&
                                               answer.tail->piece_bytes <= caps.part_bytes && answer.tail->read);
    if (answer.body.size() <= cap && tail_allowed) return answer;
    log::log_process_event(log::LogLevel::error, "media_answer_too_large",
                           {{"route", route}, {"status", answer.status}, {"bytes", answer.body.size()}, {"cap", cap}});
    return protocol_text_error(500, "媒体回答超过上限。");
}

FileAnswerRequest asset_answer(std::string path, std::optional<std::string> range) {
    FileAnswerRequest request;
    request.path = path;
    request.range = std::move(range);
    request.caps = kAssetCaps;
    request.texts = kAssetTexts;
    request.sniff = [path](std::string_view head) { return std::string(media_content_type(path, head)); };
    return request;
}

}  // namespace

std::string_view media_content_type(std::string_view path, std::string_view head) {
    auto sniffed = shell::web_assets::content_type("", head);
    if (sniffed != "application/octet-stream") return sniffed;
    auto dot = path.rfind('.');
    auto ext = dot == std::string_view::npos ? std::string_view{} : path.substr(dot);
    static const std::map<std::string_view, std::string_view> kTypes = {
        {".m3u8", "application/vnd.apple.mpegurl"},
        {".m4s", "video/iso.segment"},
        {".mp4", "video/mp4"},
        {".webm", "video/webm"},
        {".mp3", "audio/mpeg"},
        {".wav", "audio/wav"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".webp", "image/webp"},
        {".gif", "image/gif"},
    };
    if (auto it = kTypes.find(ext); it != kTypes.end()) return it->second;
    return shell::web_assets::content_type(path, head);
}

// The server runs on threads and a blocking pool of its own, not on the
// shared runtime. Its file reads feed video that is playing: on the shared
// pool they would queue behind blocking jobs that hold a thread for minutes
// (packing a drop, unpacking a component). And it has to outlive the shared
// runtime: the exit handler stops that runtime while the windows, and the
// web views whose players still ask for bytes, are open; the shell stops
// this server only after the handler.
struct MediaServer::Impl {
    asio::io_context io{kIoThreads};
    Strand accept_strand{asio::make_strand(io)};
    tcp::acceptor acceptor{accept_strand};
    std::string token;
    std::string host;  // "127.0.0.1:<port>"
    std::chrono::milliseconds first_request_limit = kMediaFirstRequestLimit;
    std::vector<std::thread> threads;
    // Declared after the io_context, so that the work it abandons at stop is
    // destroyed first: nothing of the pool outlives the I/O objects.
    asio::thread_pool pool{kBlockingThreads};
    std::once_flag stopped;

    struct Listing {
        std::map<std::string, std::pair<StreamRoute, StreamCaps>, std::less<>> routes;
        std::set<std::string, std::less<>> assets;
        bool stopping = false;
        std::set<std::shared_ptr<Connection>> connections;
        // Those of the connections that showed no token yet, oldest first.
        std::list<std::shared_ptr<Connection>> waiting;
    };
    mutable Guarded<Listing> listing;
    // Accept strand only.
    bool crowding = false;
    std::uint64_t turned_away = 0;

    Routed route(MediaRequestHead head) const {
        auto target = resolve_media_target(head, host, token);
        if (auto* refusal = std::get_if<MediaRefusal>(&target)) return answer_now(refusal->status, refusal->text);
        if (auto* stream = std::get_if<MediaStreamTarget>(&target))
            return stream_route(StreamRequest{std::move(head.method), std::move(stream->path), std::move(head.range)});
        auto path = std::move(std::get<MediaAssetTarget>(target).path);
        {
            if (!listing.lock_ignoring_poison()->assets.contains(path)) return answer_now(403, "该文件不在允许范围内。");
        }
        auto work = [request = asset_answer(std::move(path), std::move(head.range))](StreamResponder done) {
            done(serve_file_range(request));
        };
        return {std::nullopt, std::move(work), kAssetCaps, "asset"};
    }

    Routed stream_route(StreamRequest request) const {
        auto held = listing.lock_ignoring_poison();
        const std::pair<const std::string, std::pair<StreamRoute, StreamCaps>>* found = nullptr;
        for (const auto& entry : held->routes)
            if (request.path.starts_with(entry.first)) found = &entry;  // ordered: the longest match comes last
        if (!found) return answer_now(404, "找不到该资源。");
        auto work = [route = found->second.first, request = std::move(request)](StreamResponder done) {
            route(request, std::move(done));
        };
        return {std::nullopt, std::move(work), found->second.second, found->first};
    }

    // Runs the work on the pool and waits, on the connection's strand, for
    // its answer; none when the connection closed meanwhile.
    Task<std::optional<ProtocolResponse>> await_answer(std::shared_ptr<Connection> connection, Routed routed) {
        if (connection->closed) co_return std::nullopt;
        auto slot = std::make_shared<AnswerSlot>(*connection);
        struct ShutOnExit {
            AnswerSlot& slot;
            ~ShutOnExit() { slot.shut(); }
        } shut_on_exit{*slot};
        StreamResponder responder([slot](ProtocolResponse answer) { slot->deliver(slot, std::move(answer)); });
        asio::post(pool, [work = std::move(routed.work), responder = std::move(responder), name = routed.route] {
            try {
                work(responder);
            } catch (const std::exception& e) {
                log::log_process_event(log::LogLevel::error, "media_route_failed", {{"route", name}, {"error", e.what()}});
                responder(protocol_text_error(500, "读取资源失败。"));
            }
        });
        connection->wake.expires_after(routed.caps.time_limit);
        co_await connection->wake.async_wait(use_nothrow);
        auto answer = slot->shut();
        if (answer) co_return within_caps(std::move(*answer), routed.caps, routed.route);
        if (connection->closed) co_return std::nullopt;
        co_return protocol_text_error(504, "媒体请求超时。");
    }

    // Writes with an idle limit per piece rather than one for the whole
    // answer: a player that reads a large answer slowly keeps its connection.
    // A tail is read on the blocking pool a piece at a time, each piece
    // written before the next is read; when a read fails the status is
    // already out, so the connection ends and the player sees a short body.
    Task<bool> write_answer(std::shared_ptr<Connection> connection, ProtocolResponse answer, bool head,
                            bool keep_alive) {
        const auto tail = std::move(answer.tail);
        bhttp::response<bhttp::string_body> response;
        response.version(11);
        response.result(answer.status);
        for (const auto& h : answer.headers) response.insert(h.name, h.value);
        response.keep_alive(keep_alive);
        response.content_length(answer.body.size() + (tail ? tail->length : 0));
        if (!head) response.body() = std::move(answer.body);
        bhttp::response_serializer<bhttp::string_body> serializer(response);
        // A HEAD answer is the header alone, with the length the body would have.
        serializer.split(head);
        while (!(head ? serializer.is_header_done() : serializer.is_done())) {
            connection->stream.expires_after(kIdleTimeout);
            auto [ec, n] = co_await bhttp::async_write_some(connection->stream, serializer, use_nothrow);
            if (ec) co_return false;
        }
        if (head || !tail) co_return true;
        for (std::uint64_t sent = 0; sent < tail->length;) {
            const auto count = static_cast<std::size_t>(std::min(tail->piece_bytes, tail->length - sent));
            auto read_piece = [&tail, sent, count] { return tail->read(sent, count); };
            auto piece = co_await blocking(pool.get_executor(), std::move(read_piece));
            if (!piece) {
                log::log_process_event(log::LogLevel::error, "media_tail_failed",
                                       {{"sent", sent}, {"length", tail->length}, {"error", piece.error()}});
                co_return false;
            }
            connection->stream.expires_after(kIdleTimeout);
            auto [ec, n] = co_await asio::async_write(connection->stream, asio::buffer(*piece), use_nothrow);
            if (ec) {
                // A player that closes mid-answer (a seek) is common; one that
                // stopped reading for the idle limit is cut off here, and its
                // video stops where the bytes did.
                if (ec == beast::error::timeout)
                    log::log_process_event(log::LogLevel::warn, "media_reader_stalled",
                                           {{"sent", sent}, {"length", tail->length}});
                co_return false;
            }
            sent += count;
        }
        co_return true;
    }

    // Counts a new connection in (accept strand), among those that showed no
    // token yet. At the cap the oldest of those makes room (answered to the
    // caller, who closes it); when every connection showed the token, or the
    // server stops, the new one is refused.
    enum class Admission { admitted, admitted_crowding, refused };
    Admission admit(const std::shared_ptr<Connection>& connection, std::shared_ptr<Connection>& pushed_out) {
        auto held = listing.lock_ignoring_poison();
        if (held->stopping) return Admission::refused;
        auto admission = Admission::admitted;
        if (held->connections.size() >= kMediaMaxConnections) {
            if (held->waiting.empty()) return Admission::refused;
            pushed_out = held->waiting.front();
            unlist(*held, pushed_out);
            admission = Admission::admitted_crowding;
        }
        held->connections.insert(connection);
        connection->listed = true;
        connection->waiting_at = held->waiting.insert(held->waiting.end(), connection);
        return admission;
    }

    // The connection showed the token: no stranger can push it out now.
    // False when it was pushed out meanwhile.
    bool trust(const std::shared_ptr<Connection>& connection) {
        auto held = listing.lock_ignoring_poison();
        if (!connection->listed) return false;
        if (connection->waiting_at) held->waiting.erase(*std::exchange(connection->waiting_at, std::nullopt));
        return true;
    }

    void delist(const std::shared_ptr<Connection>& connection) {
        unlist(*listing.lock_ignoring_poison(), connection);
    }

    // Takes the listing to show its lock is held.
    static void unlist(Listing& held, const std::shared_ptr<Connection>& connection) {
        if (connection->waiting_at) held.waiting.erase(*std::exchange(connection->waiting_at, std::nullopt));
        connection->listed = false;
        held.connections.erase(connection);
    }

    Task<bool> write_refusal(std::shared_ptr<Connection> connection, std::uint16_t status, std::string_view text) {
        co_return co_await write_answer(std::move(connection), protocol_text_error(status, text), false, false);
    }

    // Reads the body a request may carry and drops it; false when the
    // connection failed.
    static Task<bool> skip_body(std::shared_ptr<Connection> connection, std::string& buffer, std::uint64_t bytes) {
        const auto buffered = std::min<std::uint64_t>(bytes, buffer.size());
        buffer.erase(0, buffered);
        std::string rest(bytes - buffered, '\0');
        if (rest.empty()) co_return true;
        connection->stream.expires_after(kIdleTimeout);
        auto [ec, n] = co_await asio::async_read(connection->stream, asio::buffer(rest), use_nothrow);
        co_return !ec;
    }

    // One request: its head within the deadline (short for a new
    // connection), the token checked before anything else is done for it,
    // its answer written. False when the connection is to end.
    Task<bool> serve_request(std::shared_ptr<Connection> connection, std::string& buffer, bool first) {
        connection->stream.expires_after(first ? first_request_limit : std::chrono::milliseconds(kIdleTimeout));
        auto [ec, n] = co_await asio::async_read_until(connection->stream, asio::dynamic_buffer(buffer, kMediaHeadLimit),
                                                        "\r\n\r\n", use_nothrow);
        if (ec) co_return false;
        auto head = parse_media_head(std::string_view(buffer).substr(0, n));
        buffer.erase(0, n);
        if (!head) {
            co_await write_refusal(connection, 400, "请求无效。");
            co_return false;
        }
        if (!has_media_token(head->target, token)) {
            co_await write_refusal(connection, 403, kMediaDenied);
            co_return false;
        }
        if (first && !trust(connection)) co_return false;
        if (!co_await skip_body(connection, buffer, head->body_bytes)) co_return false;
        const bool is_head = head->method == "HEAD";
        const bool keep_alive = head->keep_alive;
        auto routed = route(std::move(*head));
        auto answer = std::move(routed.now);
        if (!answer) {
            auto awaited = co_await await_answer(connection, std::move(routed));
            if (!awaited) co_return false;
            answer = std::move(awaited);
        }
        auto written = co_await write_answer(connection, std::move(*answer), is_head, keep_alive);
        co_return written && keep_alive;
    }

    Task<void> session(std::shared_ptr<Connection> connection) {
        struct DelistOnExit {
            Impl& server;
            std::shared_ptr<Connection> connection;
            ~DelistOnExit() { server.delist(connection); }
        } delist_on_exit{*this, connection};
        std::string buffer;
        for (bool first = true;; first = false) {
            const bool more = co_await serve_request(connection, buffer, first);
            if (!more) break;
        }
        beast::error_code ignored;
        connection->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    void open_session(UniqueFd fd) {
        auto strand = asio::make_strand(io);
        tcp::socket socket(strand);
        beast::error_code ec;
        socket.assign(tcp::v4(), fd.get(), ec);
        if (ec) return;
        fd.release();
        // An answer's last small segment goes out at once instead of waiting
        // for the peer's acknowledgement of the bytes before it.
        socket.set_option(tcp::no_delay(true), ec);
        auto connection = std::make_shared<Connection>(std::move(socket), strand);
        std::shared_ptr<Connection> pushed_out;
        const auto admission = admit(connection, pushed_out);
        if (pushed_out) asio::post(pushed_out->strand, [pushed_out] { pushed_out->close(); });
        if (admission == Admission::refused) {
            crowded(true);
            return;  // the socket closes with the connection
        }
        crowded(admission == Admission::admitted_crowding);
        spawn(strand, session(std::move(connection)), "media-session");
    }

    // Logs once when strangers start to crowd the server out, and once when
    // a new connection finds room again (accept strand).
    void crowded(bool now) {
        if (now) ++turned_away;
        if (now == crowding) return;
        crowding = now;
        if (now) {
            log::log_process_event(log::LogLevel::warn, "media_connections_crowded", {{"cap", kMediaMaxConnections}});
        } else {
            log::log_process_event(log::LogLevel::info, "media_connections_room", {{"turnedAway", std::exchange(turned_away, 0)}});
        }
    }

    // Accepts with accept4 rather than Asio's accept, so that an accepted
    // socket is close-on-exec from its first moment: a restart execs a new
    // program, which must not inherit the connections.
    Task<void> accept_loop() {
        asio::steady_timer pause(accept_strand);
        for (;;) {
            auto [ec] = co_await acceptor.async_wait(tcp::acceptor::wait_read, use_nothrow);
            if (ec) co_return;  // closed by stop
            for (;;) {
                UniqueFd fd(::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
                if (fd && os::descriptors_nearly_spent(fd.get())) {
                    // The program's own files and sockets come first.
                    fd.reset();
                    crowded(true);
                    continue;
                }
                if (fd) {
                    open_session(std::move(fd));
                    continue;
                }
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: the listener stays readable, so
                    // waiting on it again would spin.
                    pause.expires_after(std::chrono::milliseconds(100));
                    auto [pec] = co_await pause.async_wait(use_nothrow);
                    if (pec) co_return;
                }
                break;
            }
        }
    }

    Result<> listen() {
        // Opened close-on-exec for the same reason as the accepted sockets.
        UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd) return fail("无法启动本机媒体服务：" + text::errno_text(errno));
        beast::error_code ec;
        acceptor.assign(tcp::v4(), fd.get(), ec);
        if (ec) return fail("无法启动本机媒体服务：" + ec.message());
        fd.release();
        tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
        acceptor.bind(endpoint, ec);
        if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (!ec) acceptor.non_blocking(true, ec);
        if (ec) return fail("无法启动本机媒体服务：" + ec.message());
        host = "127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
        return {};
    }
};

MediaServer::MediaServer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Result<std::unique_ptr<MediaServer>> MediaServer::start(std::chrono::milliseconds first_request_limit) {
    auto impl = std::make_unique<Impl>();
    impl->first_request_limit = first_request_limit;
    impl->token = random_token();
    if (impl->token.empty()) return fail("无法生成媒体服务的随机令牌。");
    TRY(impl->listen());
    auto* raw = impl.get();
    report_runtime_events(raw->io.get_executor(), log::process_runtime_report());
    spawn(raw->accept_strand, raw->accept_loop(), "media-accept");
    for (unsigned i = 0; i < kIoThreads; ++i) raw->threads.emplace_back([raw] { raw->io.run(); });
    return std::unique_ptr<MediaServer>(new MediaServer(std::move(impl)));
}

MediaServer::~MediaServer() { stop(); }

void MediaServer::stop() {
    auto& s = *m_impl;
    std::call_once(s.stopped, [&s] {
        std::vector<std::shared_ptr<Connection>> open;
        {
            auto held = s.listing.lock_ignoring_poison();
            held->stopping = true;
            open.assign(held->connections.begin(), held->connections.end());
        }
        asio::post(s.accept_strand, [&s] {
            beast::error_code ignored;
            s.acceptor.close(ignored);
        });
        for (auto& connection : open) asio::post(connection->strand, [connection] { connection->close(); });
        open.clear();
        // With the listener and every connection closed the I/O threads run
        // out of work and return.
        for (auto& t : s.threads)
            if (t.joinable()) t.join();
        s.pool.stop();
        s.pool.join();
    });
}

std::size_t MediaServer::open_connections() const {
    return m_impl->listing.lock_ignoring_poison()->connections.size();
}

std::string MediaServer::origin() const { return "http://" + m_impl->host; }
std::string MediaServer::token() const { return m_impl->token; }

void MediaServer::register_stream_route(std::string prefix, StreamRoute route, StreamCaps caps) {
    m_impl->listing.lock_ignoring_poison()->routes[std::move(prefix)] = {std::move(route), caps};
}

void MediaServer::allow_asset_file(std::string path) {
    m_impl->listing.lock_ignoring_poison()->assets.insert(std::move(path));
}

}  // namespace tulv::shell
