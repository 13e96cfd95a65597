#include "account/oauth_callback.h"

#include <netinet/in.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>
#include <openssl/sha.h>

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <boost/url/url_view.hpp>
#include <cerrno>
#include <cstring>
#include <variant>
#include <vector>

#include "account/oauth_result_page.h"
#include "app/app.h"
#include "base/text.h"
#include "base/utf8.h"
#include "os/close_on_exec.h"
#include "settings/locale_store.h"
#include "shell/shell.h"

namespace tulv::account::oauth_callback {

using tcp = asio::ip::tcp;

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
constexpr auto use_nothrow = asio::as_tuple(asio::use_awaitable);
constexpr std::chrono::seconds kPageWriteLimit{10};

// Invalid sequences become U+FFFD, as the form decoding of a query does.
std::string lossy_utf8(std::string_view bytes) {
    if (utf8::is_valid(bytes)) return std::string(bytes);
    std::string out;
    for (std::size_t pos = 0; pos < bytes.size();) utf8::append(out, utf8::decode(bytes, pos));
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && is_blank(line[at])) ++at;
        const auto start = at;
        while (at < line.size() && !is_blank(line[at])) ++at;
        if (at > start) out.push_back(line.substr(start, at - start));
    }
    return out;
}

Task<void> steady_sleep_until(Clock::time_point at) {
    asio::steady_timer timer(co_await asio::this_coro::executor, at);
    auto [ec] = co_await timer.async_wait(use_nothrow);
    (void)ec;
}

// Reads until the first CR LF CR LF; nothing when the peer closes, a read
// fails, or the head would pass `kHeadLimit` bytes. The time limit is the
// caller's.
Task<std::optional<std::string>> read_head(tcp::socket& socket) {
    std::string buffer;
    char chunk[1024];
    for (;;) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk), use_nothrow);
        if (ec || n == 0) co_return std::nullopt;
        if (buffer.size() + n > kHeadLimit) co_return std::nullopt;
        buffer.append(chunk, n);
        if (buffer.find("\r\n\r\n") != std::string::npos) co_return buffer;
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

Task<Result<>> open_in_browser(app::App& app, std::string url) {
    auto opened = std::make_shared<Result<>>(fail(std::string(kBrowserFailed)));
    auto& shell = app.shell();
    auto open = [&shell, opened, url = std::move(url)] { *opened = shell.open_external(url); };
    const bool ran = co_await run_on_main(shell, open);
    if (!ran || !*opened) co_return fail(std::string(kBrowserFailed));
    co_return Result<>{};
}

std::optional<CallbackRequest> read_callback_request(std::string_view head) {
    if (!utf8::is_valid(head)) return std::nullopt;
    const auto end = head.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    auto line = head.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto parts = words(line);
    if (parts.size() < 2 || parts[0] != "GET") return std::nullopt;
    const std::string address = "http://127.0.0.1" + std::string(parts[1]);
    auto url = boost::urls::parse_uri(address);
    if (!url || url->encoded_path() != kCallbackPath) return std::nullopt;
    CallbackRequest request;
    // Form decoding: "+" is a space; a repeated key is overwritten by its
    // later occurrence.
    for (const auto& param : url->params(boost::urls::encoding_opts(true))) {
        auto value = lossy_utf8(param.value);
        if (param.key == "code") request.callback.code = std::move(value);
        else if (param.key == "token") request.callback.token = std::move(value);
        else if (param.key == "error") request.callback.error = std::move(value);
        else if (param.key == "state") request.state = std::move(value);
    }
    return request;
}

WaitClock steady_wait_clock() { return WaitClock{[] { return Clock::now(); }, steady_sleep_until}; }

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

// The wait without its cancel, which the caller races against it as a whole.
Task<CallbackWait> wait_for_callback(LoopbackListener& listener, std::string expected_state, WaitClock clock) {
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

        // One limit for the whole connection, head and 404 alike.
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
        if (!request) {
            // A site icon, a prefetch, a repeated tab: turned away, the
            // sign-in goes on.
            auto answer = write_all(socket, kNotFoundAnswer);
            auto answer_expire = clock.sleep_until(limit);
            auto answer_race = std::move(answer) || std::move(answer_expire);
            co_await std::move(answer_race);
            shut_and_close(socket);
            if (clock.now() >= deadline) co_return CallbackWait{fail(std::string(kWaitTimedOut)), nullptr};
            continue;
        }
        auto connection = std::make_unique<CallbackConnection>(
            std::make_unique<CallbackConnection::Impl>(std::move(socket)));
        // An empty expected state (a failed random source) matches nothing.
        if (expected_state.empty() || request->state != expected_state)
            co_return CallbackWait{fail(std::string(kStateMismatch)), std::move(connection)};
        co_return CallbackWait{std::move(request->callback), std::move(connection)};
    }
}

}  // namespace

// The cancel notifier is watched for the whole wait, connections included:
// a cancel ends whatever step the wait is at. The race's branches run on the
// task's executor, a strand of its own, so they never resume side by side.
Task<CallbackWait> await_oauth_callback(LoopbackListener& listener, std::string expected_state, WakeAll& cancel,
                                        WaitClock clock) {
    auto ticket = cancel.listen(co_await asio::this_coro::executor);
    auto wait = wait_for_callback(listener, std::move(expected_state), std::move(clock));
    auto cancelled = ticket->wait(std::nullopt);
    auto race = std::move(wait) || std::move(cancelled);
    auto first = co_await std::move(race);
    if (first.index() == 1) co_return CallbackWait{fail(std::string(kCancelled)), nullptr};
    co_return std::get<0>(std::move(first));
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

Task<void> oauth_result_page(app::App& app, std::unique_ptr<CallbackConnection> connection, bool success) {
    auto& texts = app.core().catalogue.state;
    const std::string prefix(success ? oauth_result_page::kDonePrefix : oauth_result_page::kFailedPrefix);
    const oauth_result_page::PageTexts page_texts{settings::locale_store::player_locale_tag(texts),
                                                  settings::locale_store::player_text(texts, prefix + ".title"),
                                                  settings::locale_store::player_text(texts, prefix + ".message")};
    auto bytes = oauth_result_page::result_answer(oauth_result_page::result_page(success, page_texts));
    co_await write_answer(std::move(connection), std::move(bytes));
}

}  // namespace tulv::account::oauth_callback
