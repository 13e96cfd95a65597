// A scripted HTTP client for core tests: each request is recorded and
// answered by a handler with a reply (status, headers, body pieces, an
// optional failure after the pieces) or a transport failure. A reply's delay
// moves a fake monotonic clock instead of waiting, and so does a pause on it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/async.h"
#include "base/clock.h"
#include "net/http_client.h"

namespace tulv::testing {

class FakeClock final : public WaitClock {
public:
    std::chrono::steady_clock::time_point now() override {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(m_ns.load()));
    }
    // Moves the clock to `at` at once: a pause takes no real time.
    Task<void> sleep_until(std::chrono::steady_clock::time_point at) override {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(at - now());
        if (left.count() > 0) advance(left);
        co_return;
    }
    void advance(std::chrono::nanoseconds by) { m_ns += by.count(); }

private:
    std::atomic<std::int64_t> m_ns{1'000'000'000'000};
};

struct FakeReply {
    std::uint16_t status = 200;
    net::Headers headers;
    std::vector<std::string> chunks;
    std::optional<net::TransportFailure> fail_after;
    std::chrono::nanoseconds delay{0};
};

net::TransportFailure connect_failure(std::string url);
net::TransportFailure timeout_failure(std::string url);

class FakeHttpClient final : public net::Client {
public:
    using Handler = std::function<net::Outcome<FakeReply>(const net::Request&)>;

    explicit FakeHttpClient(Handler handler, std::shared_ptr<FakeClock> clock = nullptr)
        : m_handler(std::move(handler)), m_clock(std::move(clock)) {}

    Task<net::Outcome<net::Response>> execute(net::Request request) override;

    std::vector<net::Request> requests() const;
    std::size_t count() const;

private:
    Handler m_handler;
    std::shared_ptr<FakeClock> m_clock;
    mutable std::mutex m_mutex;
    std::vector<net::Request> m_requests;
};

// Runs a task to its end on a fresh io_context and gives its result.
template <class T>
T run_task(Task<T> task);

}  // namespace tulv::testing

#include "fake_http_run.h"
