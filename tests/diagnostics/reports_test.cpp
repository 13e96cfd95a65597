#include "diagnostics/reports.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "diagnostics/context.h"
#include "log/logger.h"
#include "support/fake_desktop.h"
#include "support/test_helpers.h"

namespace tulv::diagnostics::reports {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using perf::Clock;

struct Logged {
    log::LogLevel level;
    std::string event;
    json data;
};

// The reports send no analytics and no delivery report: calls never made.
struct Unused final : analytics::Outbox, delivery::ConsentFacts, delivery::ReportOut {
    Task<Result<>> post_analytics(json) override { co_return Result<>{}; }
    json analytics_user_properties() override { return json::object(); }
    void analytics_warning(std::string_view, json) override {}
    Result<std::optional<std::string>> consent_base_url() override { return std::nullopt; }
    Result<std::optional<delivery::SignedIn>> consent_sign_in() override { return std::nullopt; }
    Result<bool> consent_route_known(std::string_view) override { return false; }
    Task<Result<std::uint16_t>> post_delivery_report(std::string, std::string, json) override { co_return 200; }
    void delivery_report_failed(std::string_view, json) override {}
};

// A context whose clock the test sets, whose blocking work waits on a pool
// until the test runs it (so what a command did before answering shows
// apart from what its task does), with two monitors, the primary one at
// 60 Hz and a scale of 1.25, and a log of its own.
struct Fixture : perf::SteadyTime {
    explicit Fixture(std::optional<Clock::duration> since_launch = 1500ms) : clock(Clock::time_point{} + 1h) {
        screen.monitor_list = {{"Side", {-1280, 0}, {1280, 1024}, {-1280, 0}, {1280, 1024}, 1.0, false, 75.0},
                               {"Main", {0, 0}, {2400, 1350}, {0, 0}, {2400, 1310}, 1.25, true, 60.0}};
        perf_state = std::make_unique<perf::Perf>(
            clock, since_launch ? std::optional(clock - *since_launch) : std::nullopt, *this);
        ctx = std::make_unique<Context>(Context{
            .perf = *perf_state,
            .logger = logger,
            .screen = screen,
            .desktop = nullptr,
            .analytics = analytics,
            .analytics_outbox = unused,
            .spawn = {},
            .blocking_pool = pool.get_executor(),
            .data_dir = {},
            .delivery_sender = delivery::Sender{.sources = {.data_dir = {}, .facts = unused}, .out = unused},
            .delivery_session_id = delivery_session,
            .delivery_sequence = delivery_sequence,
        });
    }

    // What the reports leave alone.
    analytics::Analytics analytics{analytics::system_clocks()};
    Unused unused;
    const std::string delivery_session;
    std::atomic<std::uint64_t> delivery_sequence{0};

    // Runs the queued blocking work, as the pool would.
    void run_queued() {
        pool.restart();
        pool.poll();
    }

    // The events written so far.
    std::vector<Logged> logged() const {
        log::flush_log();
        std::vector<Logged> out;
        for (const auto& line : testing::read_lines(dir / "logs/app.jsonl")) {
            const auto record = json::parse(line);
            auto level = log::LogLevel::error;
            for (const auto each : {log::LogLevel::info, log::LogLevel::warn})
                if (record["level"].get<std::string>() == log::level_text(each)) level = each;
            out.push_back({level, record["event"].get<std::string>(), record["data"]});
        }
        return out;
    }

    std::vector<std::string> events() {
        run_queued();
        std::vector<std::string> out;
        for (const auto& l : logged()) out.push_back(l.event + " " + l.data.value("window", ""));
        return out;
    }

    testing::TempDir dir;
    log::Logger logger{dir / "logs", "s"};
    testing::FakeScreen screen;
    boost::asio::io_context pool;
    Clock::time_point clock;
    Clock::time_point now() override { return clock; }
    std::unique_ptr<perf::Perf> perf_state;
    std::unique_ptr<Context> ctx;
};

TEST(LaunchReports, OnlyTheFirstReportOfACountingWindowIsLogged) {
    using Step = std::pair<bool /* portrait */, std::string>;
    struct Case {
        std::string name;
        std::vector<Step> steps;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"portrait from pet", {{true, "pet"}}, {"launch.her_portrait pet"}},
        {"a second portrait", {{true, "pet"}, {true, "pet"}}, {"launch.her_portrait pet"}},
        {"chat does not count and leaves the flag", {{true, "chat"}, {true, "pet"}}, {"launch.her_portrait pet"}},
        {"first frame windows share one flag", {{false, "login"}, {false, "pet"}}, {"launch.first_frame login"}},
        {"onboarding counts", {{false, "onboarding"}}, {"launch.first_frame onboarding"}},
        {"game does not count", {{false, "game"}}, {}},
        {"the two flags are apart", {{false, "pet"}, {true, "pet"}},
         {"launch.first_frame pet", "launch.her_portrait pet"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        for (const auto& [portrait, label] : c.steps) {
            if (portrait) portrait_shown(*f.ctx, label);
            else first_frame(*f.ctx, label);
        }
        EXPECT_EQ(f.events(), c.want);
    }
}

TEST(LaunchReports, CarryTheRoundedTimeSinceLaunchAndTheDisplayFacts) {
    Fixture f(1234567us);
    portrait_shown(*f.ctx, "pet");
    // Nothing is written before the blocking pool runs the task.
    EXPECT_TRUE(f.logged().empty());
    f.run_queued();
    const auto logged = f.logged();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, log::LogLevel::info);
    EXPECT_EQ(logged[0].data.dump(),
              R"({"displayCount":2,"durationMs":1234.6,"frontmostFullscreen":false,"gpu":"","lowPowerMode":false,)"
              R"("refreshHz":60,"scaleFactor":1.25,"thermalState":"unknown","window":"pet"})");
}

TEST(LaunchReports, ALateOrUnknownLaunchIsDroppedForGood) {
    struct Case {
        std::string name;
        std::optional<Clock::duration> since_launch;
    };
    const Case cases[] = {
        {"60001 ms after the launch", 60001ms},
        {"no launch noted", std::nullopt},
        {"at the launch itself", 0ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.since_launch);
        portrait_shown(*f.ctx, "pet");
        first_frame(*f.ctx, "login");
        EXPECT_TRUE(f.events().empty());
        // The flags were taken: a later report in range logs nothing either.
        f.clock -= 60s;
        portrait_shown(*f.ctx, "pet");
        first_frame(*f.ctx, "pet");
        EXPECT_TRUE(f.events().empty());
    }
    Fixture at_limit(60000ms);
    portrait_shown(*at_limit.ctx, "pet");
    EXPECT_EQ(at_limit.events(), std::vector<std::string>{"launch.her_portrait pet"});
}

TEST(HangReports, TheRangeTheRoundingAndTheSevereMark) {
    struct Case {
        double duration;
        std::optional<std::string> want;  // none: ignored, not counted
    };
    const Case cases[] = {
        {249.9, std::nullopt},
        {30000.1, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {250, R"(250.0 false)"},
        {1234.56, R"(1234.6 false)"},
        {1999.96, R"(2000.0 false)"},
        {2000, R"(2000.0 true)"},
        {30000, R"(30000.0 true)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        Fixture f;
        EXPECT_TRUE(hang(*f.ctx, "chat", c.duration, std::string("scroll")));
        f.run_queued();
        EXPECT_EQ((*f.perf_state->figures.lock())->hang_count, c.want ? 1u : 0u);
        if (!c.want) {
            EXPECT_TRUE(f.logged().empty());
            continue;
        }
        const auto logged = f.logged();
        ASSERT_EQ(logged.size(), 1u);
        const auto& data = logged[0].data;
        EXPECT_EQ(logged[0].event, "perf.hang");
        EXPECT_EQ(logged[0].level, log::LogLevel::warn);
        EXPECT_EQ(data["durationMs"].dump() + " " + data["severe"].dump(), *c.want);
        EXPECT_EQ(data["window"], "chat");
        EXPECT_EQ(data["displayCount"], 2);
    }
}

TEST(HangReports, TheContextIsCutToCharactersAndTheMemoryIsTheWindowPeak) {
    std::string long_context;
    for (int i = 0; i < 300; ++i) long_context += "卡";
    struct Case {
        std::string name;
        std::optional<std::string> context;
        std::size_t want_bytes;
    };
    const Case cases[] = {
        {"300 characters keep 120", long_context, 120 * 3},
        {"none is the empty text", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        ASSERT_TRUE(hang(*f.ctx, "pet", 500, c.context));
        f.run_queued();
        const auto logged = f.logged();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].data["context"].get<std::string>(), long_context.substr(0, c.want_bytes));
        // Before the sampler's first sample the peak is 0.
        EXPECT_EQ(logged[0].data["rssMb"], 0);
    }
    Fixture sampled;
    perf::add_usage(**sampled.perf_state->figures.lock(), {.rss_mb = 412, .cpu_pct = 3});
    ASSERT_TRUE(hang(*sampled.ctx, "pet", 500, std::nullopt));
    sampled.run_queued();
    EXPECT_EQ(sampled.logged().at(0).data["rssMb"], 412);
}

TEST(Reports, APoisonedWindowRefusesSamplesAndStalls) {
    Fixture f;
    try {
        auto lock = f.perf_state->figures.lock();
        throw std::runtime_error("broken");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(add_window_sample(*f.ctx, {.frames_total = 5}), fail("无法记录性能采样。"));
    EXPECT_EQ(hang(*f.ctx, "pet", 500, std::nullopt), fail("无法记录卡顿。"));
    // Out of range is still just ignored.
    EXPECT_TRUE(hang(*f.ctx, "pet", 100, std::nullopt));
    EXPECT_TRUE(f.events().empty());
}

}  // namespace
}  // namespace tulv::diagnostics::reports
