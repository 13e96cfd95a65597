#include "account/oauth_callback.h"

#include <netinet/in.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>
#include <openssl/sha.h>

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <cerrno>
#include <cstring>
#include <variant>
#include <vector>

#include "account/oauth_result_page.h"
#include "account/context.h"
#include "base/runtime.h"
#include "base/text.h"
#include "base/use_nothrow.h"
#include "os/close_on_exec.h"
#include "settings/locale_store.h"
#include "shell/loop.h"
#include "shell/opener.h"

namespace tulv::account::oauth_callback {

using tcp = asio::ip::tcp;
namespace http = boost::beast::http;

struct LoopbackListener::Impl {
    explicit Impl(Executor executor) : acceptor(std::move(executor)) {}
    tcp::acceptor acceptor;
};

struct CallbackConnection::Impl {
    explicit Impl(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
};

namespace {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kPageWriteLimit{10};

// Reads the request head through Beast's parser and gives its bytes as they
// came: the callback reader decides on them, so that the page and the 404
// depend on those bytes alone. Nothing when the peer closes, a read fails,
// or the head passes `kHeadLimit` bytes; a head that is no HTTP comes back
// empty, which the reader refuses (the 404). The time limit is the caller's.
Task<std::optional<std::string>> read_head(tcp::socket& socket) {
    http::request_parser<http::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(kHeadLimit));
    std::string buffer;
    char chunk[1024];
    for (;;) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk), use_nothrow);
        if (ec || n == 0) co_return std::nullopt;
        buffer.append(chunk, n);
        // The parser takes nothing until the head is whole, so each call
        // sees it from its start.
        boost::system::error_code parsed;
        const auto used = parser.put(asio::buffer(buffer), parsed);
        if (parsed == http::error::need_more) continue;
        if (parsed == http::error::header_limit) co_return std::nullopt;
        if (parsed) co_return std::string();
        if (parser.is_header_done()) co_return buffer.substr(0, used);
    }
}

Task<bool> write_all(tcp::socket& socket, std::string_view bytes) {
    auto [ec, n] = co_await asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()), use_nothrow);
    (void)n;
    co_return !ec;
}

void shut_and_close(tcp::socket& socket) {
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
}

}  // namespace

std::string new_pkce() {
    unsigned char bytes[32];
    // A failing random source must not give a guessable state: the sign-in
    // then stops instead (an empty state never matches a callback's).
    if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
    return text::base64url(bytes, sizeof bytes);
}

std::string code_challenge(std::string_view verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return text::base64url(digest, sizeof digest);
}

std::string form_pairs(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
    const boost::urls::encoding_opts form(true);
    std::string out;
    for (const auto& [key, value] : pairs) {
        if (!out.empty()) out += '&';
        out += boost::urls::encode(key, boost::urls::unreserved_chars, form);
        out += '=';
        out += boost::urls::encode(value, boost::urls::unreserved_chars, form);
    }
    return out;
}

Task<Result<>> open_in_browser(Context& ctx, std::string url) {
    auto opened = std::make_shared<Result<>>(fail(std::string(kBrowserFailed)));
    auto open = [&ctx, opened, url = std::move(url)] { *opened = ctx.opener.open_external(url); };
    const bool ran = co_await run_on_main(ctx.shell.loop, open);
    if (!ran || !*opened) co_return fail(std::string(kBrowserFailed));
    co_return Result<>{};
}

CallbackConnection::CallbackConnection(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
CallbackConnection::~CallbackConnection() = default;

LoopbackListener::LoopbackListener(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
LoopbackListener::~LoopbackListener() = default;

Result<std::uint16_t> LoopbackListener::port() const {
    boost::system::error_code ec;
    const auto endpoint = m_impl->acceptor.local_endpoint(ec);
    if (ec || endpoint.port() == 0) return fail("no local port: " + ec.message());
    return endpoint.port();
}

Result<std::unique_ptr<LoopbackListener>> bind_loopback(Executor executor) {
    auto impl = std::make_unique<LoopbackListener::Impl>(std::move(executor));
    boost::system::error_code ec;
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    // Opened close-on-exec (Asio's own open is not): a restart execs a new
    // program, which must not inherit the listener.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return fail("cannot listen on 127.0.0.1: " + text::errno_text(errno));
    impl->acceptor.assign(endpoint.protocol(), fd, ec);
    if (ec) ::close(fd);
    if (!ec) impl->acceptor.bind(endpoint, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail("cannot listen on 127.0.0.1: " + ec.message());
    return std::make_unique<LoopbackListener>(std::move(impl));
}

namespace {

// Writes the answer within the connection's limit, then closes it.
Task<void> answer_and_close(tcp::socket& socket, std::string_view bytes, Clock::time_point limit, WaitClock& clock) {
    auto answer = write_all(socket, bytes);
    auto answer_expire = clock.sleep_until(limit);
    auto answer_race = std::move(answer) || std::move(answer_expire);
    co_await std::move(answer_race);
    shut_and_close(socket);
}

// The wait without its cancel, which the caller races against it as a whole.
Task<CallbackWait> wait_for_callback(LoopbackListener& listener, std::string expected_state, std::string refusal,
                                     WaitClock& clock) {
    // The deadline is fixed once; no connection moves it.
    const auto deadline = clock.now() + kWaitLimit;
    auto& acceptor = listener.impl().acceptor;
    for (;;) {
        auto accept = acceptor.async_accept(use_nothrow);
        auto expire = clock.sleep_until(deadline);
        auto race = std::move(accept) || std::move(expire);
        auto first = co_await std::move(race);
        if (first.index() == 1) co_return CallbackWait{fail(std::string(kWaitTimedOut)), nullptr};
        auto [accept_error, socket] = std::get<0>(std::move(first));
        if (accept_error) co_return CallbackWait{fail(std::string(kAcceptFailed)), nullptr};
        // Asio accepts without close-on-exec.
        if (!os::set_close_on_exec(socket.native_handle())) co_return CallbackWait{fail(std::string(kAcceptFailed)), nullptr};

        // One limit for the whole connection, head and answer alike.
        const auto limit = std::min(clock.now() + kConnectionLimit, deadline);
        auto head = read_head(socket);
        auto head_expire = clock.sleep_until(limit);
        auto head_race = std::move(head) || std::move(head_expire);
        auto got = co_await std::move(head_race);
        if (got.index() == 1 || !std::get<0>(got)) {
            shut_and_close(socket);
            if (clock.now() >= deadline) co_return CallbackWait{fail(std::string(kWaitTimedOut)), nullptr};
            continue;
        }
        auto request = read_callback_request(*std::get<0>(got));
        // A site icon, a prefetch, a repeated tab get the 404. A callback
        // without this sign-in's state gets the failure page: any local
        // process can reach the port, and it must not end the player's
        // sign-in. An empty expected state (a failed random source) matches
        // nothing, so that sign-in runs into its time-out.
        const bool ours = request && !expected_state.empty() && request->state == expected_state;
        if (!ours) {
            auto refused = answer_and_close(socket, request ? std::string_view(refusal) : kNotFoundAnswer, limit, clock);
            co_await std::move(refused);
            if (clock.now() >= deadline) co_return CallbackWait{fail(std::string(kWaitTimedOut)), nullptr};
            continue;
        }
        auto connection = std::make_unique<CallbackConnection>(
            std::make_unique<CallbackConnection::Impl>(std::move(socket)));
        co_return CallbackWait{std::move(request->callback), std::move(connection)};
    }
}

}  // namespace

// The cancel notifier is watched for the whole wait, connections included:
// a cancel ends whatever step the wait is at. The race's branches run on the
// task's executor, a strand of its own, so they never resume side by side.
Task<CallbackWait> await_oauth_callback(LoopbackListener& listener, std::string expected_state, std::string refusal,
                                        WakeAll& cancel, WaitClock& clock) {
    auto ticket = cancel.listen(co_await asio::this_coro::executor);
    auto wait = wait_for_callback(listener, std::move(expected_state), std::move(refusal), clock);
    auto cancelled = ticket->wait(std::nullopt);
    auto race = std::move(wait) || std::move(cancelled);
    auto first = co_await std::move(race);
    if (first.index() == 1) co_return CallbackWait{fail(std::string(kCancelled)), nullptr};
    co_return std::get<0>(std::move(first));
}

Task<CallbackWait> await_sign_in_callback(Context& ctx, LoopbackListener& listener, std::string expected_state) {
    // Named first: GCC 12 mishandles temporaries made inside a co_await.
    auto refusal = result_page_answer(ctx, false);
    co_return co_await await_oauth_callback(listener, std::move(expected_state), std::move(refusal),
                                            ctx.session.browser_cancel_wake, steady_wait_clock());
}

Task<void> write_answer(std::unique_ptr<CallbackConnection> connection, std::string bytes) {
    if (!connection) co_return;
    auto& socket = connection->impl().socket;
    asio::steady_timer timer(co_await asio::this_coro::executor, kPageWriteLimit);
    auto write = write_all(socket, bytes);
    auto expire = timer.async_wait(use_nothrow);
    auto race = std::move(write) || std::move(expire);
    co_await std::move(race);
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
}

std::string result_page_answer(Context& ctx, bool success) {
    auto& texts = ctx.catalogue.state;
    const std::string prefix(success ? oauth_result_page::kDonePrefix : oauth_result_page::kFailedPrefix);
    const oauth_result_page::PageTexts page_texts{settings::locale_store::player_locale_tag(texts),
                                                  settings::locale_store::player_text(texts, prefix + ".title"),
                                                  settings::locale_store::player_text(texts, prefix + ".message")};
    return oauth_result_page::result_answer(oauth_result_page::result_page(success, page_texts));
}

Task<void> oauth_result_page(Context& ctx, std::unique_ptr<CallbackConnection> connection, bool success) {
    co_await write_answer(std::move(connection), result_page_answer(ctx, success));
}

}  // namespace tulv::account::oauth_callback
