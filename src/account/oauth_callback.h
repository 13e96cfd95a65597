// The loopback callback of the browser sign-ins (Google, relay): the browser
// is sent back to `/oauth/callback` on 127.0.0.1, at a port the system chose,
// with a `state` only this sign-in knows; the listener takes requests until
// one carries that state and hands its connection to the caller, which
// writes the answer page into the tab. Also the random values (state, PKCE
// verifier) and the S256 code challenge.
//
// Everything here runs inside the task of the sign-in command that uses it.
// The wait has one deadline (300 s from its start) and watches the cancel
// notifier throughout. Each connection gets one total limit of 10 s (never
// past the deadline) for its request head and its 404 answer, so a local
// client that trickles bytes cannot hold the sign-in open, and a callback
// with another state (any local process can reach the port) gets the failure
// page without ending the wait. The clock is
// injectable so that tests move time instead of waiting for it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "account/callback_request.h"
#include "base/async.h"
#include "base/clock.h"
#include "base/result.h"
#include "base/wake.h"

namespace tulv::account {
struct Context;
}

namespace tulv::account::oauth_callback {

inline constexpr std::string_view kCancelled = "cancelled";
inline constexpr std::string_view kWaitTimedOut = "登录等待超时，请重试。";
inline constexpr std::string_view kAcceptFailed = "无法接收登录结果。";
inline constexpr std::string_view kBrowserFailed = "无法打开系统默认浏览器。";
inline constexpr std::chrono::seconds kWaitLimit{300};
inline constexpr std::chrono::seconds kConnectionLimit{10};
inline constexpr std::size_t kHeadLimit = 8'192;
// The answer to every request but the callback (64 bytes).
inline constexpr std::string_view kNotFoundAnswer =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// ---- Random values ----

// 43 characters of unpadded URL-safe base64: 32 bytes of the secure random
// source. Used for the state and the PKCE code verifier.
std::string new_pkce();
// The "S256" challenge of a verifier: SHA-256 of its bytes, unpadded URL-safe
// base64.
std::string code_challenge(std::string_view verifier);

// Query pairs in order, each key and value encoded as
// application/x-www-form-urlencoded (a space becomes "+"), joined by "&".
std::string form_pairs(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

// Opens the address in the default browser through the shell's main thread;
// any failure: "无法打开系统默认浏览器。".
Task<Result<>> open_in_browser(Context& ctx, std::string url);

// ---- Listener and connection ----

class CallbackConnection {
public:
    struct Impl;
    explicit CallbackConnection(std::unique_ptr<Impl> impl);
    ~CallbackConnection();
    CallbackConnection(const CallbackConnection&) = delete;
    CallbackConnection& operator=(const CallbackConnection&) = delete;
    Impl& impl() { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

// A TCP listener on 127.0.0.1 at a port the system picks; closed when dropped.
class LoopbackListener {
public:
    struct Impl;
    explicit LoopbackListener(std::unique_ptr<Impl> impl);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    Impl& impl() { return *m_impl; }

    // The port the system chose; the error is technical (callers word it).
    Result<std::uint16_t> port() const;

private:
    std::unique_ptr<Impl> m_impl;
};

// Binds 127.0.0.1 port 0 on the executor; the error is technical (callers
// word it).
Result<std::unique_ptr<LoopbackListener>> bind_loopback(Executor executor);

// ---- The wait ----

// The end of the wait. Accepted: the callback and its connection. Ended
// without a callback: "cancelled", `kWaitTimedOut` or `kAcceptFailed`, and no
// connection.
struct CallbackWait {
    Result<OAuthCallback> outcome;
    std::unique_ptr<CallbackConnection> connection;
};

// The listener must outlive the wait; the wait ends with the first callback
// request that carries `expected_state`. A callback whose state is absent or
// different is answered with `refusal` (a whole HTTP answer: the failure
// page) and closed, and the wait goes on. The clock must outlive the wait;
// the program's is the steady one.
Task<CallbackWait> await_oauth_callback(LoopbackListener& listener, std::string expected_state, std::string refusal,
                                        WakeAll& cancel, WaitClock& clock);

// The wait of a sign-in in the browser: a stray callback gets the failure
// page in the player's locale, and the login page's cancel ends the wait.
Task<CallbackWait> await_sign_in_callback(Context& ctx, LoopbackListener& listener, std::string expected_state);

// ---- The answer page ----

// Writes the bytes (within 10 s), then shuts the sending side; failures are
// ignored. The connection closes when dropped.
Task<void> write_answer(std::unique_ptr<CallbackConnection> connection, std::string bytes);

// The whole HTTP answer of the result page in the player's locale (texts
// from the player catalogue) for success or failure.
std::string result_page_answer(Context& ctx, bool success);

// That answer, written on the connection.
Task<void> oauth_result_page(Context& ctx, std::unique_ptr<CallbackConnection> connection, bool success);

}  // namespace tulv::account::oauth_callback
