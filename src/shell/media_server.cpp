#include "shell/media_server.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/async.h"
#include "base/runtime.h"
#include "shell/percent_decode.h"
#include "shell/web_assets.h"

namespace tulv::shell {
namespace {

namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
constexpr auto use_nothrow = asio::as_tuple(asio::use_awaitable);

// One answer never carries more than this; the player asks for the rest.
constexpr std::uint64_t kMaxPartBytes = 8 * 1024 * 1024;
constexpr auto kIdleTimeout = std::chrono::seconds(30);

std::string random_token() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

ProtocolResponse serve_file(const std::string& path, const std::optional<std::string>& range) {
    std::error_code ec;
    auto length = std::filesystem::file_size(path, ec);
    if (ec) return protocol_text_error(404, "找不到该文件。");
    std::ifstream in(path, std::ios::binary);
    if (!in) return protocol_text_error(404, "找不到该文件。");
    char head[16] = {};
    in.read(head, sizeof head);
    auto type = std::string(media_content_type(path, std::string_view(head, static_cast<std::size_t>(in.gcount()))));
    in.clear();
    std::uint64_t start = 0, end = length == 0 ? 0 : length - 1;
    bool partial = false;
    if (range && is_plain_visible_text(*range)) {
        auto resolved = parse_range_header(*range, length);
        if (!resolved) return range_not_satisfiable(length);
        start = resolved->start;
        end = std::min(resolved->end, start + kMaxPartBytes - 1);
        partial = true;
    }
    std::string body;
    if (length > 0) {
        body.resize(end - start + 1);
        in.seekg(static_cast<std::streamoff>(start));
        in.read(body.data(), static_cast<std::streamsize>(body.size()));
        if (static_cast<std::uint64_t>(in.gcount()) != body.size()) return protocol_text_error(500, "读取文件失败。");
    }
    if (partial) return range_response(206, type, PartialMarker{start, end, length}, std::move(body));
    return range_response(200, type, std::nullopt, std::move(body));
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

struct MediaServer::Impl {
    asio::io_context io{2};
    tcp::acceptor acceptor{io};
    std::string token;
    std::string host;  // "127.0.0.1:<port>"
    std::vector<std::thread> threads;
    std::once_flag stopped;

    mutable std::mutex mutex;
    std::map<std::string, StreamRoute, std::less<>> routes;
    std::set<std::string, std::less<>> assets;

    ProtocolResponse answer(std::string_view method, std::string_view target, std::string_view request_host,
                            const std::optional<std::string>& range) const {
        if (request_host != host) return protocol_text_error(403, "拒绝访问。");
        if (auto q = target.find_first_of("?#"); q != std::string_view::npos) target = target.substr(0, q);
        if (!target.starts_with('/')) return protocol_text_error(403, "拒绝访问。");
        target.remove_prefix(1);
        auto slash = target.find('/');
        auto given = target.substr(0, slash);
        if (given.size() != token.size() || CRYPTO_memcmp(given.data(), token.data(), token.size()) != 0)
            return protocol_text_error(403, "拒绝访问。");
        if (method != "GET" && method != "HEAD") return protocol_text_error(405, "仅支持读取。");
        if (slash == std::string_view::npos) return protocol_text_error(404, "找不到该资源。");
        auto rest = target.substr(slash + 1);
        if (rest.starts_with("stream/")) {
            auto path = percent_decode(rest.substr(7));
            if (!path) return protocol_text_error(400, "地址无效。");
            StreamRoute route;
            {
                std::lock_guard lock(mutex);
                for (const auto& [prefix, r] : routes)
                    if (path->starts_with(prefix)) route = r;  // ordered map: the longest match comes last
            }
            if (!route) return protocol_text_error(404, "找不到该资源。");
            try {
                return route(StreamRequest{*path, range});
            } catch (const std::exception&) {
                return protocol_text_error(500, "读取资源失败。");
            }
        }
        if (rest.starts_with("asset/")) {
            auto path = percent_decode(rest.substr(6));
            if (!path) return protocol_text_error(400, "地址无效。");
            {
                std::lock_guard lock(mutex);
                if (!assets.contains(*path)) return protocol_text_error(403, "该文件不在允许范围内。");
            }
            return serve_file(*path, range);
        }
        return protocol_text_error(404, "找不到该资源。");
    }

    Task<void> session(tcp::socket socket) {
        beast::tcp_stream stream(std::move(socket));
        beast::flat_buffer buffer;
        for (;;) {
            bhttp::request<bhttp::empty_body> request;
            stream.expires_after(kIdleTimeout);
            auto [ec, n] = co_await bhttp::async_read(stream, buffer, request, use_nothrow);
            if (ec) co_return;
            std::optional<std::string> range;
            if (auto it = request.find(bhttp::field::range); it != request.end()) range = std::string(it->value());
            auto answer_value = answer(std::string_view(request.method_string()), std::string_view(request.target()),
                                       std::string_view(request[bhttp::field::host]), range);
            bhttp::response<bhttp::string_body> response;
            response.version(11);
            response.result(answer_value.status);
            for (const auto& h : answer_value.headers) response.insert(h.name, h.value);
            response.keep_alive(request.keep_alive());
            if (request.method() == bhttp::verb::head) {
                response.content_length(answer_value.body.size());
                response.body().clear();
            } else {
                response.body() = std::move(answer_value.body);
                response.prepare_payload();
            }
            stream.expires_after(kIdleTimeout);
            bhttp::response_serializer<bhttp::string_body> serializer(response);
            if (request.method() == bhttp::verb::head) serializer.split(true);
            auto [wec, wn] = request.method() == bhttp::verb::head
                                 ? co_await bhttp::async_write_header(stream, serializer, use_nothrow)
                                 : co_await bhttp::async_write(stream, serializer, use_nothrow);
            if (wec || !response.keep_alive()) break;
        }
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    Task<void> accept_loop() {
        for (;;) {
            auto [ec, socket] = co_await acceptor.async_accept(use_nothrow);
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
            if (ec) continue;
            spawn(io.get_executor(), session(std::move(socket)), "media-session");
        }
    }
};

MediaServer::MediaServer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Result<std::unique_ptr<MediaServer>> MediaServer::start() {
    auto impl = std::make_unique<Impl>();
    impl->token = random_token();
    if (impl->token.empty()) return fail("无法生成媒体服务的随机令牌。");
    beast::error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec) impl->acceptor.bind(endpoint, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail("无法启动本机媒体服务：" + ec.message());
    impl->host = "127.0.0.1:" + std::to_string(impl->acceptor.local_endpoint().port());
    auto* raw = impl.get();
    spawn(raw->io.get_executor(), raw->accept_loop(), "media-accept");
    for (int i = 0; i < 2; ++i) raw->threads.emplace_back([raw] { raw->io.run(); });
    return std::unique_ptr<MediaServer>(new MediaServer(std::move(impl)));
}

MediaServer::~MediaServer() { stop(); }

void MediaServer::stop() {
    std::call_once(m_impl->stopped, [this] {
        // The accept loop and the sessions are tasks: aborted, they end their
        // reads and writes while the threads still run them.
        (void)stop_tasks(m_impl->io.get_executor(), kStopLimit);
        m_impl->io.stop();
        for (auto& t : m_impl->threads) t.join();
    });
}

std::string MediaServer::origin() const { return "http://" + m_impl->host; }
std::string MediaServer::token() const { return m_impl->token; }

void MediaServer::register_stream_route(std::string prefix, StreamRoute route) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->routes[std::move(prefix)] = std::move(route);
}

void MediaServer::allow_asset_file(std::string path) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->assets.insert(std::move(path));
}

ProtocolResponse MediaServer::answer(std::string_view method, std::string_view target, std::string_view host,
                                     const std::optional<std::string>& range) const {
    return m_impl->answer(method, target, host, range);
}

}  // namespace tulv::shell
