// The server side of one TLS connection, driven by OpenSSL directly on a
// non-blocking socket: a stream Beast reads and writes (handshake, reads,
// writes, our close_notify) with one deadline that ends whatever waits.
//
// Why not Asio's TLS stream: it moves at most one TLS record (16 KiB) per
// asynchronous step, so a large upload costs some 65,000 round trips
// through the runtime per GiB, and the transfer waited on those rather than
// on the cipher. Here a read takes everything the socket holds (up to the
// 256 KiB the TLS buffer holds) and decrypts as many records as fit the
// caller's buffer before it completes; it waits on the socket only when
// nothing more has arrived.
//
// The ciphertext passes through a BIO pair: the socket is read and written
// by us (sends never raise SIGPIPE), never by OpenSSL. One operation at a
// time in each direction, from one strand; the deadline timer runs on the
// strand given at creation. Only the drop server and its tests include this
// header: it brings Asio with it.
#pragma once

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/async.h"
#include "base/fd.h"
#include "base/result.h"
#include "drops/lan_identity.h"

namespace tulv::drops {

// What one OpenSSL call of an operation is, and what it has done so far.
struct TlsCall {
    enum class Kind { handshake, read, write, shutdown };
    Kind kind = Kind::read;
    char* data = nullptr;
    std::size_t size = 0;
    // Set once the call itself succeeded; what is left is sending its output.
    bool succeeded = false;
    std::size_t bytes = 0;
};

// Where an operation stands after moving as far as it can without waiting.
struct TlsProgress {
    enum class Want { done, read, write };
    Want want = Want::done;
    boost::system::error_code ec;
    std::size_t bytes = 0;
};

class TlsConnection {
public:
    using Clock = std::chrono::steady_clock;
    using executor_type = Executor;
    // The whole TLS buffer: what one socket read may bring in.
    static constexpr std::size_t kCipherBuffer = 262'144;

    static Result<std::unique_ptr<TlsConnection>> create(asio::ip::tcp::socket socket, SSL_CTX* context,
                                                         Executor strand);
    ~TlsConnection();
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    executor_type get_executor() { return m_socket.get_executor(); }
    asio::ip::tcp::socket& socket() { return m_socket; }
    SSL* native_handle() { return m_ssl; }

    // Operations still to start and those waiting when it passes end with
    // `beast::error::timeout`; the connection is of no further use then.
    void expires_after(Clock::duration limit);
    void expires_never();
    bool expired() const { return m_expired; }

    template <class Token>
    auto async_handshake(Token&& token) {
        return start(TlsCall{TlsCall::Kind::handshake}, std::forward<Token>(token));
    }

    // At least one byte unless it fails; as many as have arrived and fit.
    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        const asio::mutable_buffer first = first_filled<asio::mutable_buffer>(buffers);
        return start(TlsCall{TlsCall::Kind::read, static_cast<char*>(first.data()), first.size()},
                     std::forward<Token>(token));
    }

    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        const asio::const_buffer first = first_filled<asio::const_buffer>(buffers);
        return start(TlsCall{TlsCall::Kind::write, const_cast<char*>(static_cast<const char*>(first.data())),
                             first.size()},
                     std::forward<Token>(token));
    }

    // Sends our close_notify; the peer's is not waited for.
    template <class Token>
    auto async_shutdown(Token&& token) {
        return start(TlsCall{TlsCall::Kind::shutdown}, std::forward<Token>(token));
    }

    // How a read on a thread that may block ended.
    enum class BlockingEnd { filled, timeout, stopped, failed };
    struct BlockingRead {
        std::size_t bytes = 0;
        BlockingEnd end = BlockingEnd::filled;
    };
    // Fills `size` bytes on a thread that may block, while no asynchronous
    // operation of this connection runs: the socket is waited on with poll,
    // in short slices so that `stop` turning true is seen soon. A large body
    // is read this way, without a trip through the runtime for every record.
    // `idle` bounds the silence, not the whole fill: every read that brings
    // bytes gives the peer `idle` again, so a slow sender that keeps sending
    // is never cut off while it fills a large buffer.
    BlockingRead read_blocking(char* data, std::size_t size, Clock::duration idle,
                               const std::function<bool()>& stop);

    // While a pool thread reads a body, the socket is out of the runtime's
    // event loop: left there, every segment that arrives would wake a runtime
    // thread with nothing to do, and on one machine the sender would pay for
    // that wake-up in each of its writes. Both on the connection's executor
    // with no operation waiting; the socket is back before anything else is
    // done with it.
    void leave_event_loop();
    void rejoin_event_loop();

    // Moves the call as far as it goes without waiting (non-blocking socket
    // reads and writes, OpenSSL in between).
    TlsProgress advance(TlsCall& call);
    // The error of an operation whose wait on the socket ended with `ec`.
    boost::system::error_code wait_failed(boost::system::error_code ec) const;

private:
    TlsConnection(asio::ip::tcp::socket socket, Executor strand, SSL* ssl, BIO* network);

    // An operation moves the first buffer that is not empty (Beast's
    // sequences may begin with one); an empty one only when all are.
    template <class Buffer, class Buffers>
    static Buffer first_filled(const Buffers& buffers) {
        for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
            const Buffer buffer = *it;
            if (buffer.size() > 0) return buffer;
        }
        return Buffer{};
    }

    template <class Token>
    auto start(TlsCall call, Token&& token);

    // Each ends `done` without an error when it moved bytes (or met the
    // peer's end), `write`/`read` when the socket would block.
    TlsProgress send_pending();
    TlsProgress receive();
    // The socket's own reads and writes, through Asio or, out of the event
    // loop, on the descriptor itself.
    std::size_t read_socket(char* data, std::size_t size, boost::system::error_code& ec);
    std::size_t write_socket(const char* data, std::size_t size, boost::system::error_code& ec);
    int descriptor() { return m_loose_fd ? m_loose_fd.get() : m_socket.native_handle(); }

    asio::ip::tcp::socket m_socket;
    asio::steady_timer m_deadline;
    SSL* m_ssl;
    BIO* m_network;  // our end of the pair; OpenSSL holds the other
    bool m_expired = false;
    bool m_closed_by_peer = false;
    // The socket's descriptor while it is out of the event loop, and its
    // protocol for the way back.
    UniqueFd m_loose_fd;
    std::optional<asio::ip::tcp> m_protocol;
    // What the deadline's handler checks: gone with the connection.
    std::shared_ptr<int> m_alive = std::make_shared<int>();
};

namespace tls_detail {

// One asynchronous operation: advance, wait on the socket for what it wants,
// advance again. A result ready before any wait is handed over through the
// executor, as Asio promises (never inside the initiating call).
struct TlsOperation {
    TlsConnection& connection;
    TlsCall call;
    bool waited = false;
    bool posted = false;
    TlsProgress result{};

    template <class Self>
    void operator()(Self& self, boost::system::error_code ec = {}) {
        if (posted) return self.complete(result.ec, result.bytes);
        if (waited && ec) return self.complete(connection.wait_failed(ec), 0);
        const TlsProgress progress = connection.advance(call);
        if (progress.want == TlsProgress::Want::done) {
            if (waited) return self.complete(progress.ec, progress.bytes);
            result = progress;
            posted = true;
            return asio::post(std::move(self));
        }
        waited = true;
        connection.socket().async_wait(progress.want == TlsProgress::Want::read ? asio::ip::tcp::socket::wait_read
                                                                                : asio::ip::tcp::socket::wait_write,
                                       std::move(self));
    }
};

}  // namespace tls_detail

template <class Token>
auto TlsConnection::start(TlsCall call, Token&& token) {
    return asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
        tls_detail::TlsOperation{*this, call}, token, m_socket);
}

namespace tls_detail {

using Want = TlsProgress::Want;

// OpenSSL's own output (handshake flights, records of an answer) waits in the
// pair until the socket takes it; answers are small.
inline constexpr std::size_t kOutputBuffer = 65'536;

inline TlsProgress finished(boost::system::error_code ec = {}, std::size_t bytes = 0) { return {Want::done, ec, bytes}; }

inline TlsProgress waiting(Want want) { return {want, {}, 0}; }

inline bool would_block(const boost::system::error_code& ec) {
    return ec == asio::error::would_block || ec == asio::error::try_again;
}

// The error of a failed OpenSSL call. A peer that stops without its
// close_notify shows as a truncated stream, as Asio's TLS stream reports it.
inline boost::system::error_code call_error(int code) {
    const unsigned long queued = ERR_peek_error();
    if ((code == SSL_ERROR_SSL && ERR_GET_REASON(queued) == SSL_R_UNEXPECTED_EOF_WHILE_READING) ||
        (code == SSL_ERROR_SYSCALL && queued == 0))
        return asio::ssl::error::stream_truncated;
    if (queued != 0) return {static_cast<int>(queued), asio::error::get_ssl_category()};
    return asio::error::connection_aborted;
}

}  // namespace tls_detail

inline Result<std::unique_ptr<TlsConnection>> TlsConnection::create(asio::ip::tcp::socket socket, SSL_CTX* context,
                                                             Executor strand) {
    boost::system::error_code ec;
    socket.non_blocking(true, ec);
    if (ec) return fail(ec.message());
    SSL* ssl = SSL_new(context);
    if (!ssl) return fail(openssl_error_text());
    BIO* inner = nullptr;
    BIO* network = nullptr;
    if (BIO_new_bio_pair(&inner, tls_detail::kOutputBuffer, &network, kCipherBuffer) != 1) {
        SSL_free(ssl);
        return fail(openssl_error_text());
    }
    SSL_set_bio(ssl, inner, inner);
    SSL_set_accept_state(ssl);
    // A write may end short and be retried from another address: Beast hands
    // over its buffers piece by piece.
    SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Whole buffers from the pair at a time, not a record header first.
    SSL_set_read_ahead(ssl, 1);
    return std::unique_ptr<TlsConnection>(new TlsConnection(std::move(socket), std::move(strand), ssl, network));
}

inline TlsConnection::TlsConnection(asio::ip::tcp::socket socket, Executor strand, SSL* ssl, BIO* network)
    : m_socket(std::move(socket)), m_deadline(std::move(strand)), m_ssl(ssl), m_network(network) {}

inline TlsConnection::~TlsConnection() {
    m_loose_fd.reset();
    SSL_free(m_ssl);
    BIO_free(m_network);
}

inline void TlsConnection::leave_event_loop() {
    if (m_loose_fd || !m_socket.is_open()) return;
    boost::system::error_code ec;
    const auto local = m_socket.local_endpoint(ec);
    // Reads work inside the loop too, only with the wake-ups.
    if (ec) return;
    m_protocol = local.protocol();
    const int fd = m_socket.release(ec);
    if (!ec) m_loose_fd.reset(fd);
}

inline void TlsConnection::rejoin_event_loop() {
    if (!m_loose_fd) return;
    UniqueFd fd = std::move(m_loose_fd);
    boost::system::error_code ec;
    m_socket.assign(*m_protocol, fd.get(), ec);
    // The connection cannot go on; what comes next fails on a closed socket.
    if (ec) return;
    fd.release();
    m_socket.non_blocking(true, ec);
    if (ec) m_socket.close(ec);
}

inline std::size_t TlsConnection::read_socket(char* data, std::size_t size, boost::system::error_code& ec) {
    if (!m_loose_fd) return m_socket.read_some(asio::buffer(data, size), ec);
    const ssize_t got = retry_on_eintr([&] { return ::recv(m_loose_fd.get(), data, size, 0); });
    if (got > 0) {
        ec = {};
        return static_cast<std::size_t>(got);
    }
    if (got == 0) {
        ec = asio::error::eof;
        return 0;
    }
    ec.assign(errno, boost::system::system_category());
    return 0;
}

inline std::size_t TlsConnection::write_socket(const char* data, std::size_t size, boost::system::error_code& ec) {
    if (!m_loose_fd) return m_socket.write_some(asio::buffer(data, size), ec);
    const ssize_t sent = retry_on_eintr([&] { return ::send(m_loose_fd.get(), data, size, MSG_NOSIGNAL); });
    if (sent >= 0) {
        ec = {};
        return static_cast<std::size_t>(sent);
    }
    ec.assign(errno, boost::system::system_category());
    return 0;
}

inline void TlsConnection::expires_after(Clock::duration limit) {
    m_deadline.expires_after(limit);
    // A wait that fired just before the deadline was moved finds it in the
    // future, and one that outlives the connection finds `alive` gone.
    m_deadline.async_wait([this, alive = std::weak_ptr<void>(m_alive)](boost::system::error_code ec) {
        if (ec || alive.expired() || m_deadline.expiry() > Clock::now()) return;
        m_expired = true;
        boost::system::error_code ignored;
        m_socket.cancel(ignored);
    });
}

inline void TlsConnection::expires_never() { m_deadline.cancel(); }

inline boost::system::error_code TlsConnection::wait_failed(boost::system::error_code ec) const {
    return m_expired ? boost::system::error_code(boost::beast::error::timeout) : ec;
}

inline TlsProgress TlsConnection::send_pending() {
    while (BIO_ctrl_pending(m_network) > 0) {
        char* data = nullptr;
        const int ready = BIO_nread0(m_network, &data);
        if (ready <= 0) break;
        boost::system::error_code ec;
        const std::size_t sent = write_socket(data, static_cast<std::size_t>(ready), ec);
        if (tls_detail::would_block(ec)) return tls_detail::waiting(TlsProgress::Want::write);
        if (ec) return tls_detail::finished(ec);
        BIO_nread(m_network, &data, static_cast<int>(sent));
    }
    return tls_detail::finished();
}

inline TlsProgress TlsConnection::receive() {
    if (m_closed_by_peer) return tls_detail::finished(asio::ssl::error::stream_truncated);
    char* room = nullptr;
    const int space = BIO_nwrite0(m_network, &room);
    // OpenSSL asked for more while the whole buffer waits unread: no record
    // is that large.
    if (space <= 0) return tls_detail::finished(asio::error::message_size);
    boost::system::error_code ec;
    const std::size_t got = read_socket(room, static_cast<std::size_t>(space), ec);
    if (tls_detail::would_block(ec)) return tls_detail::waiting(TlsProgress::Want::read);
    if (ec == asio::error::eof) {
        // The end without a close_notify (which OpenSSL would have reported
        // before asking for more). OpenSSL is not told: it would count the
        // connection as failed, and the answer to a body that ended short
        // still has to go out over it.
        m_closed_by_peer = true;
        return tls_detail::finished(asio::ssl::error::stream_truncated);
    }
    if (ec) return tls_detail::finished(ec);
    BIO_nwrite(m_network, &room, static_cast<int>(got));
    return tls_detail::finished();
}

inline TlsConnection::BlockingRead TlsConnection::read_blocking(char* data, std::size_t size, Clock::duration idle,
                                                               const std::function<bool()>& stop) {
    // How long a wait goes before `stop` is looked at again.
    constexpr auto slice = std::chrono::milliseconds(100);
    BlockingRead out;
    auto deadline = Clock::now() + idle;
    while (out.bytes < size) {
        if (stop()) return {out.bytes, BlockingEnd::stopped};
        TlsCall call{TlsCall::Kind::read, data + out.bytes, size - out.bytes};
        const TlsProgress progress = advance(call);
        if (progress.want == TlsProgress::Want::done) {
            if (progress.ec) return {out.bytes, BlockingEnd::failed};
            out.bytes += progress.bytes;
            if (progress.bytes > 0) deadline = Clock::now() + idle;
            continue;
        }
        const auto now = Clock::now();
        if (now >= deadline) return {out.bytes, BlockingEnd::timeout};
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::min<Clock::duration>(deadline - now, slice));
        const short events = progress.want == TlsProgress::Want::read ? POLLIN : POLLOUT;
        pollfd watch{descriptor(), events, 0};
        if (::poll(&watch, 1, static_cast<int>(wait.count())) < 0 && errno != EINTR)
            return {out.bytes, BlockingEnd::failed};
    }
    return out;
}

inline TlsProgress TlsConnection::advance(TlsCall& call) {
    if (m_expired) return tls_detail::finished(boost::beast::error::timeout);
    const bool reading = call.kind == TlsCall::Kind::read;
    for (;;) {
        if (call.succeeded) {
            const auto sent = send_pending();
            if (sent.want != TlsProgress::Want::done || sent.ec) return sent;
            return tls_detail::finished({}, call.bytes);
        }
        if ((reading || call.kind == TlsCall::Kind::write) && call.size == 0) {
            call.succeeded = true;
            continue;
        }
        ERR_clear_error();
        int outcome = 0;
        std::size_t moved = 0;
        switch (call.kind) {
            case TlsCall::Kind::handshake: outcome = SSL_do_handshake(m_ssl); break;
            case TlsCall::Kind::read:
                outcome = SSL_read_ex(m_ssl, call.data + call.bytes, call.size - call.bytes, &moved);
                break;
            case TlsCall::Kind::write: outcome = SSL_write_ex(m_ssl, call.data, call.size, &moved); break;
            case TlsCall::Kind::shutdown:
                // 0: our close_notify is out, the peer's not yet come; enough.
                outcome = SSL_shutdown(m_ssl) >= 0 ? 1 : -1;
                break;
        }
        if (outcome == 1) {
            call.bytes += moved;
            // A read goes on while decrypted bytes still fit.
            call.succeeded = !reading || call.bytes == call.size;
            continue;
        }
        const int code = SSL_get_error(m_ssl, outcome);
        // What OpenSSL wrote so far (a handshake flight, an alert) goes out
        // before anything is waited for.
        const auto sent = send_pending();
        if (sent.ec) return sent;
        if (code == SSL_ERROR_WANT_READ) {
            if (sent.want == TlsProgress::Want::write) return sent;
            const auto received = receive();
            if (received.want == TlsProgress::Want::done && !received.ec) continue;
            // Nothing more has come: a read ends with what it has.
            if (reading && call.bytes > 0) return tls_detail::finished({}, call.bytes);
            return received;
        }
        if (code == SSL_ERROR_WANT_WRITE) {
            if (sent.want == TlsProgress::Want::write) return sent;
            continue;
        }
        // The end or a failure: bytes read before it are delivered first; the
        // next read meets it again.
        if (reading && call.bytes > 0) return tls_detail::finished({}, call.bytes);
        if (code == SSL_ERROR_ZERO_RETURN) return tls_detail::finished(asio::error::eof);
        return tls_detail::finished(tls_detail::call_error(code));
    }
}

}  // namespace tulv::drops
