#include "drops/heartbeat.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <deque>
#include <nlohmann/json.hpp>

namespace tulv::drops {
namespace {

using namespace std::chrono_literals;

TEST(Heartbeat, AddressesAreFilteredOrderedAndCapped) {
    using A = std::array<std::uint8_t, 4>;
    struct Case {
        const char* what;
        std::vector<A> in;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"loopback, link-local and any only", {{127, 0, 0, 1}, {169, 254, 3, 4}, {0, 0, 0, 0}}, {}},
        {"numeric order, each once",
         {{192, 168, 1, 20}, {10, 0, 0, 5}, {192, 168, 1, 3}, {10, 0, 0, 5}},
         {"10.0.0.5", "192.168.1.3", "192.168.1.20"}},
        {"the 8 lowest",
         {{10, 0, 0, 9}, {10, 0, 0, 8}, {10, 0, 0, 7}, {10, 0, 0, 6}, {10, 0, 0, 5}, {10, 0, 0, 4}, {10, 0, 0, 3},
          {10, 0, 0, 2}, {10, 0, 0, 1}},
         {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7", "10.0.0.8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(filter_addresses(c.in), c.want);
    }
}

TEST(Heartbeat, BodyMembersInByteOrder) {
    const auto body = heartbeat_body({"10.0.0.1"}, LanServerInfo{"ab", 40000}, "desk", "1.2.3");
    EXPECT_EQ(body.dump(), R"({"addresses":["10.0.0.1"],"fingerprint":"ab","name":"desk","platform":"linux",)"
                           R"("port":40000,"version":"1.2.3"})");
}

// The schedule on a fake clock: each scripted beat records when it ran; the
// sleeps move the clock; the address reader gives what the script says.
struct Script final : BeatSteps {
    struct Beat {
        Result<std::vector<std::string>> outcome;
    };
    std::deque<Result<std::vector<std::string>>> beats;
    // Addresses the reader gives from this time on.
    std::vector<std::pair<Clock::duration, std::vector<std::string>>> address_script;
    std::vector<Clock::duration> beat_times;
    std::vector<std::string> logged;
    Clock::time_point start = Clock::time_point{} + 1000h;
    Clock::time_point at = start;

    std::vector<std::string> addresses_now() const {
        std::vector<std::string> out;
        for (const auto& [from, list] : address_script)
            if (at - start >= from) out = list;
        return out;
    }

    Task<Result<std::vector<std::string>>> beat() override {
        beat_times.push_back(at - start);
        auto outcome = std::move(beats.front());
        beats.pop_front();
        co_return outcome;
    }
    std::vector<std::string> addresses() override { return addresses_now(); }
    Clock::time_point now() override { return at; }
    Task<void> sleep(Clock::duration d) override {
        at += d;
        co_return;
    }
    void log_failure(const std::string& text) override { logged.push_back(text); }
    bool running() override { return !beats.empty(); }

    void run() {
        boost::asio::io_context io;
        boost::asio::co_spawn(io, device_beat_loop(*this), [](std::exception_ptr e) {
            if (e) std::rethrow_exception(e);
        });
        io.run();
    }
};

TEST(Heartbeat, ScheduleFollowsOutcomesAndAddressChanges) {
    const std::vector<std::string> home = {"192.168.1.20"};
    const std::vector<std::string> cafe = {"10.1.2.3"};
    const auto failure = [](const char* text) { return Result<std::vector<std::string>>(fail(text)); };
    struct Case {
        const char* what;
        std::vector<Result<std::vector<std::string>>> beats;
        std::vector<std::pair<Clock::duration, std::vector<std::string>>> addresses;
        std::vector<Clock::duration> want_times;
        std::vector<std::string> want_logged;
    };
    const Case cases[] = {
        {"success, then 300 s", {home, home, home}, {{0s, home}}, {0s, 300s, 600s}, {}},
        {"failures every 30 s, one line for a run", {failure("x"), failure("x"), failure("x")}, {{0s, home}},
         {0s, 30s, 60s}, {"x"}},
        {"failure, success, same failure: two lines", {failure("x"), home, failure("x"), home}, {{0s, home}},
         {0s, 30s, 330s, 360s}, {"x", "x"}},
        {"two different failures: two lines", {failure("x"), failure("y"), home}, {{0s, home}}, {0s, 30s, 60s},
         {"x", "y"}},
        {"a new address after a success beats within 5 s", {home, cafe, cafe}, {{0s, home}, {42s, cafe}},
         {0s, 45s, 345s}, {}},
        {"after a failure addresses are not watched", {failure("x"), home}, {{0s, home}, {7s, cafe}}, {0s, 30s},
         {"x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Script script;
        script.beats.assign(c.beats.begin(), c.beats.end());
        script.address_script = c.addresses;
        script.run();
        EXPECT_EQ(script.beat_times, c.want_times);
        EXPECT_EQ(script.logged, c.want_logged);
    }
}

}  // namespace
}  // namespace tulv::drops
