#include "diagnostics/panic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <future>
#include <nlohmann/json.hpp>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "base/identity.h"
#include "support/test_helpers.h"

namespace tulv::diagnostics::panic {
namespace {

using nlohmann::json;
using tulv::testing::TempDir;

std::vector<json> panic_lines(const std::filesystem::path& log_dir) {
    std::vector<json> out;
    if (!std::filesystem::exists(log_dir / "app.jsonl")) return out;
    for (const auto& line : tulv::testing::read_lines(log_dir / "app.jsonl")) {
        auto record = json::parse(line);
        if (record["event"] == "panic") out.push_back(std::move(record));
    }
    return out;
}

TEST(Panic, TheThreadIsNamedByItsOwnNameOrAsTheFirstThread) {
    EXPECT_EQ(thread_name(), "main");
    struct Case {
        const char* set;
        std::string want;
    };
    const Case cases[] = {{"perf-sampler", "perf-sampler"}, {"", "unnamed"}};
    for (const auto& c : cases) {
        std::string seen;
        std::thread([&] {
            pthread_setname_np(pthread_self(), c.set);
            seen = thread_name();
        }).join();
        EXPECT_EQ(seen, c.want);
    }
}

TEST(Panic, TheRecordCarriesPlaceMessageThreadAndVersion) {
    TempDir dir;
    const log::Logger logger(dir / "logs", "session");
    std::thread([&] {
        pthread_setname_np(pthread_self(), "perf-sampler");
        report_panic(logger, "index out of range");
    }).join();
    const int line = __LINE__ - 2;
    report_panic(logger, "");
    log::flush_log();
    const auto lines = panic_lines(dir / "logs");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["level"], "error");
    EXPECT_EQ(lines[0]["module"], "app");
    EXPECT_EQ(lines[0]["data"].dump(),
              json({{"location", std::string(__FILE__) + ":" + std::to_string(line)},
                    {"message", "index out of range"},
                    {"thread", "perf-sampler"},
                    {"version", identity::kAppVersion}})
                  .dump());
    EXPECT_EQ(lines[1]["data"]["message"], "");
    EXPECT_EQ(lines[1]["data"]["thread"], "main");
}

Task<void> failing_turn() {
    throw std::runtime_error("no reply");
    co_return;
}

TEST(Panic, AFailureEscapingATaskIsReportedBesideTheRuntimesOwnEvent) {
    TempDir dir;
    std::promise<void> told;
    std::vector<std::string> events;
    {
        Runtime runtime{1, 1,
                        with_task_panics(log::Logger(dir / "logs", "session"),
                                         [&](RuntimeSeverity, std::string_view event, json) {
                                             events.emplace_back(event);
                                             if (event == "task_failed") told.set_value();
                                         })};
        (void)spawn(runtime.executor(), failing_turn(), "turn");
        told.get_future().wait();
    }
    log::flush_log();
    EXPECT_EQ(events, std::vector<std::string>{"task_failed"});
    const auto lines = panic_lines(dir / "logs");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["data"]["message"], "no reply");
    EXPECT_NE(lines[0]["data"]["thread"], "main");
}

// Where the child writes: the parent makes the folder and hands it down in
// the environment, since the child runs this test again from its start.
constexpr const char* kChildDir = "TULV_PANIC_TEST_DIR";

[[noreturn]] void previous_handler() {
    std::fputs("the previous handler ran\n", stderr);
    std::_Exit(7);
}

TEST(Panic, TerminateWritesItsLineThenRunsThePreviousHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::optional<TempDir> made;
    if (!std::getenv(kChildDir)) {
        made.emplace();
        ::setenv(kChildDir, made->path().c_str(), 1);
    }
    const std::filesystem::path dir = std::getenv(kChildDir);
    struct Case {
        std::string name;
        std::function<void()> fault;
        std::string message;
    };
    const Case cases[] = {
        {"an exception nobody caught", [] { throw std::runtime_error("the frame was lost"); }, "the frame was lost"},
        {"a plain terminate", [] { std::terminate(); }, ""},
        {"a value that is no exception", [] { throw 42; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto logs = dir / c.name;
        EXPECT_EXIT(
            {
                std::set_terminate(previous_handler);
                install_terminate_report(log::Logger(logs, "session"));
                std::thread([&] {
                    pthread_setname_np(pthread_self(), "pet-hit");
                    c.fault();
                }).join();
            },
            ::testing::ExitedWithCode(7), "the previous handler ran");
        const auto lines = panic_lines(logs);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["data"]["message"], c.message);
        EXPECT_EQ(lines[0]["data"]["thread"], "pet-hit");
        EXPECT_TRUE(lines[0]["data"]["location"].get<std::string>().find("panic.cpp:") != std::string::npos);
    }
    if (made) ::unsetenv(kChildDir);
}

}  // namespace
}  // namespace tulv::diagnostics::panic
