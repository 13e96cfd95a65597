#include "diagnostics/panic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <boost/throw_exception.hpp>
#include <exception>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>
#include <unistd.h>

#include "base/exception_text.h"
#include "base/identity.h"
#include "base/source_place.h"
#include "base/threads.h"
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
        const char* set;  // none: never named (Linux gives it its creator's name)
        std::string want;
    };
    const Case cases[] = {{"perf-sampler", "perf-sampler"}, {"", "unnamed"}, {nullptr, "unnamed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set ? c.set : "never named");
        std::string seen;
        std::thread([&] {
            if (c.set) threads::name_this_thread(c.set);
            seen = thread_name();
        }).join();
        EXPECT_EQ(seen, c.want);
    }
}

TEST(Panic, TheRecordCarriesPlaceMessageThreadAndVersion) {
    TempDir dir;
    const log::Logger logger(dir / "logs", "session");
    std::thread([&] {
        threads::name_this_thread("perf-sampler");
        report_panic(logger, "index out of range", "src/diagnostics/sampler.cpp:70");
    }).join();
    report_panic(logger, "", "");
    log::flush_log();
    const auto lines = panic_lines(dir / "logs");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["level"], "error");
    EXPECT_EQ(lines[0]["module"], "app");
    EXPECT_EQ(lines[0]["data"].dump(),
              json({{"location", "src/diagnostics/sampler.cpp:70"},
                    {"message", "index out of range"},
                    {"thread", "perf-sampler"},
                    {"version", identity::kAppVersion}})
                  .dump());
    EXPECT_EQ(lines[1]["data"]["message"], "");
    EXPECT_EQ(lines[1]["data"]["thread"], "main");
}

std::exception_ptr caught(const std::function<void()>& fault) {
    try {
        fault();
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

// The message is a standard exception's text, else empty; the location the
// throw site when the exception carries it, else where the work started.
TEST(Panic, MessageAndLocationOfAFault) {
    const int thrown_line = __LINE__ + 8;
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string message;
        std::string location;
    };
    const Case cases[] = {
        {"a thrown place", caught([] { boost::throw_with_location(std::out_of_range("index")); }), "index",
         "tests/diagnostics/panic_test.cpp:" + std::to_string(thrown_line)},
        {"a standard exception", caught([] { throw std::runtime_error("no reply"); }), "no reply",
         "task turn from src/conversation/turn.cpp:12"},
        {"a value that is no exception", caught([] { throw 42; }), "", "task turn from src/conversation/turn.cpp:12"},
        {"nothing at all", nullptr, "", "task turn from src/conversation/turn.cpp:12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exception_message(c.error), c.message);
        EXPECT_EQ(panic_location(c.error, "task turn", "src/conversation/turn.cpp:12"), c.location);
    }
    EXPECT_EQ(panic_location(nullptr, "callback on_key"), "callback on_key");
}

constexpr int thrown_at_line = __LINE__ + 3;

Task<void> failing_turn(bool with_place) {
    if (with_place) boost::throw_with_location(std::runtime_error("lost here"));
    throw std::runtime_error("no reply");
    co_return;
}

// A task's failure names the task and where it was spawned, or the throw
// site when the exception carries one, on a worker named by its role.
TEST(Panic, AFailureEscapingATaskIsReportedBesideTheRuntimesOwnEvent) {
    TempDir dir;
    std::promise<void> told;
    std::atomic<int> failures{0};
    std::vector<std::string> events;
    const std::string here = "tests/diagnostics/panic_test.cpp:";
    int spawned_line = 0;
    {
        Runtime runtime{1, 1,
                        with_task_panics(log::Logger(dir / "logs", "session"),
                                         [&](RuntimeSeverity, std::string_view event, json) {
                                             events.emplace_back(event);
                                             if (event == "task_failed" && ++failures == 2) told.set_value();
                                         })};
        spawned_line = __LINE__ + 1;
        (void)spawn(runtime.executor(), failing_turn(false), "turn");
        (void)spawn(runtime.executor(), failing_turn(true), "turn");
        told.get_future().wait();
    }
    log::flush_log();
    EXPECT_EQ(events, (std::vector<std::string>{"task_failed", "task_failed"}));
    auto lines = panic_lines(dir / "logs");
    ASSERT_EQ(lines.size(), 2u);
    std::ranges::sort(lines, {}, [](const json& line) { return line["data"].value("message", ""); });
    EXPECT_EQ(lines[0]["data"]["message"], "lost here");
    EXPECT_EQ(lines[0]["data"]["location"], here + std::to_string(thrown_at_line));
    EXPECT_EQ(lines[1]["data"]["message"], "no reply");
    EXPECT_EQ(lines[1]["data"]["location"], "task turn from " + here + std::to_string(spawned_line));
    for (const auto& line : lines) EXPECT_EQ(line["data"]["thread"], "task-worker-1");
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
        std::string location;
        bool marked = true;
    };
    // The faulting thread marks its start on this line: a fault that tells
    // no throw site is named by the work it ended.
    const int marked_at = __LINE__ + 1;
    const auto body = [](bool marked) { if (marked) mark_thread_start(); };
    const std::string thread = "thread pet-hit from tests/diagnostics/panic_test.cpp:" + std::to_string(marked_at);
    const Case cases[] = {
        {"an exception nobody caught", [] { throw std::runtime_error("the frame was lost"); }, "the frame was lost",
         thread},
        {"one that tells where it was thrown",
         [] { boost::throw_with_location(std::runtime_error("lost")); }, "lost",
         "tests/diagnostics/panic_test.cpp:" + std::to_string(__LINE__ - 1)},
        {"a plain terminate", [] { std::terminate(); }, "", thread},
        {"a value that is no exception", [] { throw 42; }, "", thread},
        {"on a thread that marked no start", [] { std::terminate(); }, "", "thread pet-hit", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto logs = dir / c.name;
        EXPECT_EXIT(
            {
                std::set_terminate(previous_handler);
                install_panic_report(log::Logger(logs, "session"));
                std::thread([&] {
                    threads::name_this_thread("pet-hit");
                    body(c.marked);
                    c.fault();
                }).join();
            },
            ::testing::ExitedWithCode(7), "the previous handler ran");
        const auto lines = panic_lines(logs);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["data"]["message"], c.message);
        EXPECT_EQ(lines[0]["data"]["thread"], "pet-hit");
        EXPECT_EQ(lines[0]["data"]["location"], c.location);
    }
    if (made) ::unsetenv(kChildDir);
}

}  // namespace
}  // namespace tulv::diagnostics::panic
