#include "drops/drop_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "base/openssl_ptr.h"
#include "base/runtime.h"
#include "base/use_nothrow.h"
#include "drops/request_loop.h"
#include "drops/tls_connection.h"

namespace tulv::drops {

struct TlsConfig {
    asio::ssl::context context{asio::ssl::context::tls_server};
};

namespace {

namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

constexpr auto kAcceptPause = std::chrono::milliseconds(200);
constexpr auto kLingerLimit = std::chrono::seconds(3);
constexpr std::size_t kLingerBytes = 8 * 1024 * 1024;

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

// An answer went out before its request's body was read. Closing now, with
// the peer's bytes still arriving, would reset the connection and could take
// the answer with it. So our goodbye goes first (close_notify, then the end
// of our sending side), and what the peer still sends is read and dropped
// until it closes, within a bound in bytes and in time.
Task<void> linger(TlsConnection& stream) {
    stream.expires_after(kLingerLimit);
    auto [goodbye_ec, unused] = co_await stream.async_shutdown(use_nothrow);
    if (goodbye_ec) co_return;
    auto& socket = stream.socket();
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    std::vector<char> scratch(65'536);
    // The deadline cancels a waiting read; one begun after it passed would
    // not be, hence the check before each.
    for (std::size_t drained = 0; drained < kLingerBytes && !stream.expired();) {
        auto [ec, got] = co_await socket.async_read_some(asio::buffer(scratch), use_nothrow);
        if (ec) co_return;
        drained += got;
    }
}

Task<void> serve_connection(tcp::socket socket, Permit permit, std::shared_ptr<TlsConfig> tls,
                            std::shared_ptr<DropHost> host, ServerOptions options) {
    // The permit lives in this frame: it goes back when the task ends.
    (void)permit;
    auto strand = co_await asio::this_coro::executor;
    auto created = TlsConnection::create(std::move(socket), tls->context.native_handle(), std::move(strand));
    if (!created) co_return;
    auto& stream = **created;
    stream.expires_after(options.handshake_limit);
    auto [handshake_ec, unused] = co_await stream.async_handshake(use_nothrow);
    if (handshake_ec) co_return;
    auto deadline = [&stream](std::optional<Clock::duration> limit) {
        if (limit) stream.expires_after(*limit);
        else stream.expires_never();
    };
    const bool body_unread =
        co_await request_loop::serve_requests(stream, std::move(host), options.head_limit, deadline);
    if (body_unread) co_await linger(stream);
    // Otherwise the peer learns the end from the close; a TLS goodbye is not
    // waited for.
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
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
    const openssl::Key key(d2i_AutoPrivateKey(nullptr, &key_bytes, static_cast<long>(identity.key.size())));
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
            host->neighbours->warn("lan_accept_failed", nlohmann::json{{"error", ec.message()}});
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
