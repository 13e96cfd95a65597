#include "drops/drop_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <nlohmann/json.hpp>

#include "base/runtime.h"

namespace tulv::drops {

struct TlsConfig {
    asio::ssl::context context{asio::ssl::context::tls_server};
};

namespace {

namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
constexpr auto use_nothrow = asio::as_tuple(asio::use_awaitable);
using TlsStream = asio::ssl::stream<beast::tcp_stream>;

constexpr std::size_t kReadPiece = 262'144;
constexpr auto kWriteLimit = std::chrono::seconds(60);
constexpr auto kAcceptPause = std::chrono::milliseconds(200);

// One of the 64: given back when the connection's task ends, however.
class Permit {
public:
    explicit Permit(std::shared_ptr<ServerCounts> counts) : m_counts(std::move(counts)) {}
    Permit(Permit&& other) noexcept : m_counts(std::move(other.m_counts)) {}
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    Permit& operator=(Permit&&) = delete;
    ~Permit() {
        if (!m_counts) return;
        m_counts->open.fetch_sub(1);
        m_counts->ended.fetch_add(1);
    }

    // Never waits: none when all are taken.
    static std::optional<Permit> try_take(const std::shared_ptr<ServerCounts>& counts, int limit) {
        int open = counts->open.load();
        do {
            if (open >= limit) return std::nullopt;
        } while (!counts->open.compare_exchange_weak(open, open + 1));
        int peak = counts->peak.load();
        while (open + 1 > peak && !counts->peak.compare_exchange_weak(peak, open + 1)) {
        }
        return Permit(counts);
    }

private:
    std::shared_ptr<ServerCounts> m_counts;
};

// The request body straight from the parser into a piece buffer, never
// whole in memory.
class ParserBody final : public BodySource {
public:
    ParserBody(TlsStream& stream, beast::flat_buffer& buffer, bhttp::request_parser<bhttp::buffer_body>& parser)
        : m_stream(stream), m_buffer(buffer), m_parser(parser), m_piece(kReadPiece) {}

    Task<BodyRead> read(Clock::duration limit, std::shared_ptr<CancelFlag> cancel) override {
        if (m_broken) co_return BodyRead{BodyEvent::error, {}};
        if (m_parser.is_done()) co_return BodyRead{BodyEvent::end, {}};
        auto& body = m_parser.get().body();
        body.data = m_piece.data();
        body.size = m_piece.size();
        body.more = true;
        // The deadline races the read rather than closing the socket, so the
        // answer (408) can still be written.
        WakeAll unused;
        WakeAll& wake = cancel ? cancel->wake() : unused;
        auto ticket = wake.listen(co_await asio::this_coro::executor);
        if (cancel && cancel->is_set()) co_return cancelled();
        auto read_op = bhttp::async_read(m_stream, m_buffer, m_parser, use_nothrow);
        auto woken = ticket->wait(limit);
        auto raced = co_await (std::move(read_op) || std::move(woken));
        if (raced.index() == 1) {
            m_broken = true;
            if (std::get<1>(raced) == WaitEnd::woken) co_return cancelled();
            co_return BodyRead{BodyEvent::timeout, {}};
        }
        const beast::error_code ec = std::get<0>(std::get<0>(raced));
        if (ec && ec != bhttp::error::need_buffer) {
            m_broken = true;
            co_return BodyRead{BodyEvent::error, {}};
        }
        const std::size_t got = m_piece.size() - body.size;
        if (got == 0 && m_parser.is_done()) co_return BodyRead{BodyEvent::end, {}};
        co_return BodyRead{BodyEvent::data, std::string_view(m_piece.data(), got)};
    }

    // Whether the connection can carry another request.
    bool reusable() const { return !m_broken && m_parser.is_done(); }

private:
    BodyRead cancelled() {
        m_broken = true;
        return BodyRead{BodyEvent::cancelled, {}};
    }

    TlsStream& m_stream;
    beast::flat_buffer& m_buffer;
    bhttp::request_parser<bhttp::buffer_body>& m_parser;
    std::vector<char> m_piece;
    bool m_broken = false;
};

std::optional<std::string> header_of(const bhttp::request_header<>& head, bhttp::field field) {
    const auto it = head.find(field);
    if (it == head.end()) return std::nullopt;
    return std::string(it->value());
}

Task<void> serve_connection(tcp::socket socket, Permit permit, std::shared_ptr<TlsConfig> tls,
                            std::shared_ptr<DropHost> host, ServerOptions options) {
    // The permit lives in this frame: it goes back when the task ends.
    (void)permit;
    TlsStream stream(beast::tcp_stream(std::move(socket)), tls->context);
    stream.next_layer().expires_after(options.handshake_limit);
    auto [handshake_ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, use_nothrow);
    if (handshake_ec) co_return;
    beast::flat_buffer buffer;
    for (;;) {
        bhttp::request_parser<bhttp::buffer_body> parser;
        parser.body_limit(boost::none);
        stream.next_layer().expires_after(options.head_limit);
        auto [head_ec, head_size] = co_await bhttp::async_read_header(stream, buffer, parser, use_nothrow);
        stream.next_layer().expires_never();
        if (head_ec) co_return;
        const auto& head = parser.get();
        // HTTP/1 only: the HTTP/2 preface ("PRI * HTTP/2.0") is not served.
        if (head.version() != 10 && head.version() != 11) co_return;
        ParserBody body(stream, buffer, parser);
        DropRequest request;
        request.method = std::string(head.method_string());
        request.target = std::string(head.target());
        request.authorization = header_of(head, bhttp::field::authorization);
        request.content_length = header_of(head, bhttp::field::content_length);
        request.transfer_encoding = head.find(bhttp::field::transfer_encoding) != head.end();
        request.body = &body;
        const bool wants_more = head.keep_alive();
        const unsigned version = head.version();
        auto answer = co_await drop_service(host, std::move(request));
        bhttp::response<bhttp::string_body> response{static_cast<bhttp::status>(answer.status), version};
        if (!answer.body.empty()) response.set(bhttp::field::content_type, "application/json");
        response.body() = std::move(answer.body);
        const bool again = wants_more && body.reusable();
        response.keep_alive(again);
        response.prepare_payload();
        stream.next_layer().expires_after(kWriteLimit);
        auto [write_ec, written] = co_await bhttp::async_write(stream, response, use_nothrow);
        stream.next_layer().expires_never();
        if (write_ec || !again) break;
    }
    // The peer learns the end from the close; a TLS goodbye is not waited for.
    beast::error_code ignored;
    stream.next_layer().socket().shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace

struct DropListener::Impl {
    explicit Impl(Executor executor) : acceptor(executor) {}
    tcp::acceptor acceptor;
};

bool is_private_source(std::string_view text) {
    boost::system::error_code ec;
    auto address = asio::ip::make_address(std::string(text), ec);
    if (ec) return false;
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    if (address.is_v4()) {
        const auto b = address.to_v4().to_bytes();
        return b[0] == 10 || b[0] == 127 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168) ||
               (b[0] == 169 && b[1] == 254);
    }
    const auto v6 = address.to_v6();
    const auto b = v6.to_bytes();
    return v6.is_loopback() || (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);
}

Result<std::shared_ptr<TlsConfig>> make_tls_config(const LanIdentity& identity) {
    auto config = std::make_shared<TlsConfig>();
    auto& context = config->context;
    boost::system::error_code ec;
    context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                            asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                            asio::ssl::context::no_tlsv1_1,
                        ec);
    if (ec) return fail(ec.message());
    SSL_CTX* ctx = context.native_handle();
    const auto bad = [] { return fail(std::string(kBadCertificate) + openssl_error_text()); };
    if (SSL_CTX_use_certificate_ASN1(ctx, static_cast<int>(identity.cert.size()),
                                     reinterpret_cast<const unsigned char*>(identity.cert.data())) != 1)
        return bad();
    const auto* key_bytes = reinterpret_cast<const unsigned char*>(identity.key.data());
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        d2i_AutoPrivateKey(nullptr, &key_bytes, static_cast<long>(identity.key.size())), &EVP_PKEY_free);
    if (!key || SSL_CTX_use_PrivateKey(ctx, key.get()) != 1 || SSL_CTX_check_private_key(ctx) != 1) return bad();
    return config;
}

DropListener::DropListener(std::unique_ptr<Impl> impl, ServerOptions options)
    : m_impl(std::move(impl)), m_options(std::move(options)) {}

DropListener::~DropListener() = default;

Result<std::unique_ptr<DropListener>> DropListener::open(Executor executor, const ServerOptions& options) {
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(options.bind_address, ec);
    if (ec) return fail(std::string(kCannotListen) + ec.message());
    auto impl = std::make_unique<Impl>(executor);
    const auto bind = [&](std::uint16_t port) {
        boost::system::error_code e;
        impl->acceptor.close(e);
        impl->acceptor.open(address.is_v4() ? tcp::v4() : tcp::v6(), e);
        if (!e) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), e);
        if (!e) impl->acceptor.bind(tcp::endpoint(address, port), e);
        if (!e) impl->acceptor.listen(asio::socket_base::max_listen_connections, e);
        return e;
    };
    if (bind(options.port)) {
        if (const auto second = bind(0)) return fail(std::string(kCannotListen) + second.message());
    }
    return std::unique_ptr<DropListener>(new DropListener(std::move(impl), options));
}

std::uint16_t DropListener::port() const {
    boost::system::error_code ec;
    const auto endpoint = m_impl->acceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

Task<void> DropListener::run(std::shared_ptr<DropHost> host, std::shared_ptr<TlsConfig> tls) {
    auto& acceptor = m_impl->acceptor;
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(use_nothrow);
        if (ec == asio::error::operation_aborted) co_return;
        if (ec) {
            if (host->warn) host->warn("lan_accept_failed", nlohmann::json{{"error", ec.message()}});
            co_await sleep_for(kAcceptPause);
            continue;
        }
        boost::system::error_code remote_ec;
        const auto remote = socket.remote_endpoint(remote_ec);
        // Outside the local network, or over the cap: closed at once, before
        // any TLS, without a word.
        const bool local = !remote_ec && is_private_source(remote.address().to_string());
        std::optional<Permit> permit = local ? Permit::try_take(m_counts, m_options.permits) : std::nullopt;
        if (!permit) {
            m_counts->refused.fetch_add(1);
            boost::system::error_code ignored;
            socket.close(ignored);
            continue;
        }
        host->spawn(serve_connection(std::move(socket), std::move(*permit), tls, host, m_options), "drop-connection");
    }
}

}  // namespace tulv::drops
