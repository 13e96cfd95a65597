// The drop server's requests on one connection, over any stream Beast reads
// and writes: the head, the body piece by piece into `drop_service`, the
// answer, and again while the peer keeps the connection and its last body
// was read to its end. The server runs it over TLS after the handshake; the
// fuzzer runs the same loop over raw bytes in memory. Only those two include
// this header: it brings the whole of Beast with it.
#pragma once

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/async.h"
#include "base/use_nothrow.h"
#include "base/wake.h"
#include "drops/drop_service.h"

namespace tulv::drops::request_loop {

namespace beast = boost::beast;
namespace bhttp = beast::http;

inline constexpr std::size_t kReadPiece = 262'144;
inline constexpr auto kWriteLimit = std::chrono::seconds(60);

// A stream whose body bytes a thread may read itself, blocking (the TLS
// connection; not the fuzzer's stream in memory).
template <class Stream>
concept ReadsBlocking = requires(Stream& stream, char* data, std::size_t size, const std::function<bool()>& stop) {
    { stream.read_blocking(data, size, Clock::duration{}, stop) } -> std::same_as<typename Stream::BlockingRead>;
    stream.leave_event_loop();
    stream.rejoin_event_loop();
};

// The request body straight from the parser into a piece buffer, never
// whole in memory; or, on a stream that allows it, read past the parser by
// the caller's thread up to the declared length.
template <class Stream>
class ParserBody final : public BodySource, public BlockingBody {
public:
    ParserBody(Stream& stream, beast::flat_buffer& buffer, bhttp::request_parser<bhttp::buffer_body>& parser)
        : m_stream(stream), m_buffer(buffer), m_parser(parser), m_piece(kReadPiece) {}

    Task<BodyRead> read(Clock::duration limit, std::shared_ptr<Cancellation> cancel) override {
        using namespace asio::experimental::awaitable_operators;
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
        // One read of the stream at a time, each with the whole `limit`: the
        // limit is for the silence before the next bytes, not for filling
        // the piece, which a slow sender may take minutes over. A read that
        // brings no body bytes (a chunk's size line) is followed by another.
        for (;;) {
            if (cancel && cancel->is_raised()) co_return cancelled();
            auto read_op = bhttp::async_read_some(m_stream, m_buffer, m_parser, use_nothrow);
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
            if (got > 0) co_return BodyRead{BodyEvent::data, std::string_view(m_piece.data(), got)};
            if (m_parser.is_done()) co_return BodyRead{BodyEvent::end, {}};
        }
    }

    BlockingBody* blocking() override {
        if constexpr (ReadsBlocking<Stream>) {
            const auto left = m_parser.content_length_remaining();
            if (m_broken || m_direct || m_parser.is_done() || m_parser.chunked() || !left) return nullptr;
            m_direct = true;
            m_left = *left;
            return this;
        } else {
            return nullptr;
        }
    }

    BodyRead read(std::span<char> room, Clock::duration limit, const Cancellation* cancel) override {
        if (m_broken) return BodyRead{BodyEvent::error, {}};
        if (cancel && cancel->is_raised()) return cancelled();
        if (m_left == 0) return BodyRead{BodyEvent::end, {}};
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), m_left));
        // What arrived with the head comes first.
        const std::size_t early = std::min(want, m_buffer.size());
        asio::buffer_copy(asio::buffer(room.data(), early), m_buffer.data());
        m_buffer.consume(early);
        std::size_t got = early;
        if (got < want) got += read_stream(room.data() + got, want - got, limit, cancel);
        if (m_broken) return m_failure;
        m_left -= got;
        return BodyRead{BodyEvent::data, std::string_view(room.data(), got)};
    }

    void begin_reads() override {
        if constexpr (ReadsBlocking<Stream>) m_stream.leave_event_loop();
    }
    void end_reads() override {
        if constexpr (ReadsBlocking<Stream>) m_stream.rejoin_event_loop();
    }

    // Whether the connection can carry another request.
    bool reusable() const { return !m_broken && (m_direct ? m_left == 0 : m_parser.is_done()); }
    // Whether the peer may still be sending this body.
    bool unread() const { return m_direct ? m_left > 0 : !m_parser.is_done(); }

private:
    BodyRead cancelled() {
        m_broken = true;
        return BodyRead{BodyEvent::cancelled, {}};
    }

    // Fills `data` from the stream; on a short read the body is broken and
    // `m_failure` says how.
    std::size_t read_stream(char* data, std::size_t size, Clock::duration limit, const Cancellation* cancel) {
        if constexpr (ReadsBlocking<Stream>) {
            using End = typename Stream::BlockingEnd;
            const std::function<bool()> stop = [cancel] { return cancel && cancel->is_raised(); };
            const auto read = m_stream.read_blocking(data, size, limit, stop);
            if (read.end != End::filled) {
                m_broken = true;
                m_failure.event = read.end == End::timeout   ? BodyEvent::timeout
                                  : read.end == End::stopped ? BodyEvent::cancelled
                                                             : BodyEvent::error;
            }
            return read.bytes;
        } else {
            m_broken = true;
            return 0;
        }
    }

    Stream& m_stream;
    beast::flat_buffer& m_buffer;
    bhttp::request_parser<bhttp::buffer_body>& m_parser;
    std::vector<char> m_piece;
    bool m_broken = false;
    // Read past the parser: the bytes of the body still to come.
    bool m_direct = false;
    std::uint64_t m_left = 0;
    BodyRead m_failure{BodyEvent::error, {}};
};

inline std::optional<std::string> header_of(const bhttp::request_header<>& head, bhttp::field field) {
    const auto it = head.find(field);
    if (it == head.end()) return std::nullopt;
    return std::string(it->value());
}

using RequestParser = bhttp::request_parser<bhttp::buffer_body>;

// The framing fields of a head that Beast refused, kept for the service to
// judge.
struct SetAside {
    std::optional<std::string> content_length;
    bool transfer_encoding = false;
};

// Beast refuses a head whose Content-Length is no plain decimal number
// ("abc", "-3", "+3", "0x3"), names two different lengths, or comes with a
// transfer coding; the connection would then close without an answer,
// where the sender is owed a status (411 on the upload route). Such a head
// is parsed again without its Content-Length and Transfer-Encoding fields,
// their values set aside. Beast stops at the refused field: the start line
// and the fields before it are in the spent parser, that field and the rest
// of the head still in `buffer`. With no framing left the request has no
// body as far as the new parser knows; the body's real length is unknown,
// so the connection must carry nothing after the answer. None when the
// failure was another one or the head cannot be read again.
inline std::optional<SetAside> reread_without_framing(const beast::error_code& ec, std::optional<RequestParser>& parser,
                                                      beast::flat_buffer& buffer) {
    if (ec != bhttp::error::bad_content_length && ec != bhttp::error::multiple_content_length &&
        ec != bhttp::error::bad_transfer_encoding)
        return std::nullopt;
    const std::string_view rest(static_cast<const char*>(buffer.data().data()), buffer.size());
    const auto end = rest.find("\r\n\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    SetAside aside;
    std::string lengths;
    // False for a framing field, whose value is set aside.
    const auto keep = [&](std::string_view name, std::string_view value) {
        if (beast::iequals(name, "content-length")) {
            lengths += lengths.empty() ? "" : ", ";
            lengths += value;
            return false;
        }
        if (beast::iequals(name, "transfer-encoding")) {
            aside.transfer_encoding = true;
            return false;
        }
        return true;
    };
    const auto& spent = parser->get();
    const unsigned version = spent.version();
    std::string head = std::string(spent.method_string()) + ' ' + std::string(spent.target()) + " HTTP/" +
                       std::to_string(version / 10) + '.' + std::to_string(version % 10) + "\r\n";
    for (const auto& field : spent) {
        if (keep(field.name_string(), field.value()))
            head.append(field.name_string()).append(": ").append(field.value()).append("\r\n");
    }
    bool dropping = false;
    for (std::string_view lines = rest.substr(0, end + 2); !lines.empty();) {
        const auto cut = lines.find("\r\n");
        const std::string_view line = lines.substr(0, cut + 2);
        lines.remove_prefix(line.size());
        // A folded line goes with the field it continues.
        if (line.front() != ' ' && line.front() != '\t') {
            const auto colon = line.find(':');
            if (colon == std::string_view::npos) return std::nullopt;
            std::string_view value = line.substr(colon + 1, line.size() - colon - 3);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            dropping = !keep(line.substr(0, colon), value);
        }
        if (!dropping) head += line;
    }
    head += "\r\n";
    parser.emplace();
    beast::error_code again;
    const std::size_t used = parser->put(asio::buffer(head), again);
    if (again || used != head.size() || !parser->is_header_done()) return std::nullopt;
    buffer.consume(end + 4);
    if (!lengths.empty()) aside.content_length = std::move(lengths);
    return aside;
}

// Serves requests until the connection ends or may not carry another.
// `deadline(limit)` arms the stream's deadline for what follows, and
// `deadline(std::nullopt)` disarms it. True when the last answer went out
// before its request's body was read to the end: the peer may still be
// sending it, and closing now would reset the connection under the answer.
template <class Stream, class Deadline>
Task<bool> serve_requests(Stream& stream, std::shared_ptr<DropHost> host, Clock::duration head_limit,
                          Deadline deadline) {
    beast::flat_buffer buffer;
    for (;;) {
        std::optional<RequestParser> parser(std::in_place);
        parser->body_limit(boost::none);
        deadline(head_limit);
        auto [head_ec, head_size] = co_await bhttp::async_read_header(stream, buffer, *parser, use_nothrow);
        deadline(std::nullopt);
        std::optional<SetAside> aside;
        if (head_ec) {
            aside = reread_without_framing(head_ec, parser, buffer);
            if (!aside) co_return false;
        }
        const auto& head = parser->get();
        // HTTP/1 only: the HTTP/2 preface ("PRI * HTTP/2.0") is not served.
        if (head.version() != 10 && head.version() != 11) co_return false;
        ParserBody<Stream> body(stream, buffer, *parser);
        DropRequest request;
        request.method = std::string(head.method_string());
        request.target = std::string(head.target());
        request.authorization = header_of(head, bhttp::field::authorization);
        request.content_length = aside ? aside->content_length : header_of(head, bhttp::field::content_length);
        request.transfer_encoding = aside ? aside->transfer_encoding
                                          : head.find(bhttp::field::transfer_encoding) != head.end();
        request.body = &body;
        const bool wants_more = head.keep_alive();
        const unsigned version = head.version();
        auto answer = co_await drop_service(host, std::move(request));
        bhttp::response<bhttp::string_body> response{static_cast<bhttp::status>(answer.status), version};
        if (!answer.body.empty()) response.set(bhttp::field::content_type, "application/json");
        response.body() = std::move(answer.body);
        const bool again = !aside && wants_more && body.reusable();
        response.keep_alive(again);
        response.prepare_payload();
        deadline(kWriteLimit);
        auto [write_ec, written] = co_await bhttp::async_write(stream, response, use_nothrow);
        deadline(std::nullopt);
        if (write_ec) co_return false;
        if (!again) co_return aside || body.unread();
    }
}

}  // namespace tulv::drops::request_loop
