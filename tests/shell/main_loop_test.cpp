// The border between C and our code: work posted to the main loop and
// callbacks handed to C never let an exception out; what they catch is
// logged and the loop goes on.
#include "shell/gtk_loop.h"
#include "shell/main_loop_linux.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <boost/throw_exception.hpp>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "log/logger.h"
#include "support/test_helpers.h"

namespace tulv::shell {
namespace {

using nlohmann::json;

// The process logger is set once per process: one folder for the suite.
const testing::TempDir& log_dir() {
    static testing::TempDir* dir = [] {
        auto* made = new testing::TempDir;
        log::set_process_logger(log::Logger(made->path(), "border"));
        return made;
    }();
    return *dir;
}

std::vector<json> logged(std::string_view event) {
    log::flush_log();
    std::vector<json> out;
    for (const auto& line : testing::read_lines(log_dir() / "app.jsonl")) {
        auto record = json::parse(line, nullptr, false);
        if (!record.is_discarded() && record.value("event", "") == event) out.push_back(record["data"]);
    }
    return out;
}

void turn_until(const bool& done) {
    EXPECT_TRUE(tulv::testing::turn_loop_until([&] { return done; }, std::chrono::seconds(10)));
}

struct Thrower {
    const char* name;
    std::function<void()> fail;
    const char* error;
};

const Thrower kThrowers[] = {
    {"a standard exception", [] { throw std::runtime_error("posted work broke"); }, "posted work broke"},
    {"any other value", [] { throw 7; }, "unknown"},
};

TEST(MainLoopBorder, PostedWorkThatThrowsIsLoggedAndLaterWorkStillRuns) {
    (void)log_dir();
    for (const auto& thrower : kThrowers) {
        SCOPED_TRACE(thrower.name);
        const auto before = logged("main_task_failed").size();
        bool later_ran = false;
        post_to_main_loop(thrower.fail);
        post_to_main_loop([&] { later_ran = true; });
        turn_until(later_ran);
        EXPECT_TRUE(later_ran);
        const auto failures = logged("main_task_failed");
        ASSERT_EQ(failures.size(), before + 1);
        EXPECT_EQ(failures.back()["error"], thrower.error);
    }
}

int g_calls = 0;

gboolean refuse_event(int code) {
    ++g_calls;
    if (code < 0) throw std::invalid_argument("negative code");
    return TRUE;
}

void ignore_event(int code) {
    ++g_calls;
    if (code < 0) throw 1;
}

TEST(MainLoopBorder, AGuardedCallbackAnswersZeroWhenItThrowsAndNamesItself) {
    (void)log_dir();
    const auto before = logged("shell_callback_failed").size();
    g_calls = 0;
    // The callback's own answer passes through; a throw answers FALSE.
    EXPECT_EQ(guarded<&refuse_event>(1), TRUE);
    EXPECT_EQ(guarded<&refuse_event>(-1), FALSE);
    guarded<&ignore_event>(-1);
    EXPECT_EQ(g_calls, 3);
    const auto failures = logged("shell_callback_failed");
    ASSERT_EQ(failures.size(), before + 2);
    EXPECT_NE(failures[before]["callback"].get<std::string>().find("refuse_event"), std::string::npos)
        << failures[before];
    EXPECT_EQ(failures[before]["error"], "negative code");
    EXPECT_NE(failures[before + 1]["callback"].get<std::string>().find("ignore_event"), std::string::npos);
    EXPECT_EQ(failures[before + 1]["error"], "unknown");
}

std::vector<std::pair<std::string, std::string>> g_reported;

void record_failure(std::string_view message, std::string_view location) {
    g_reported.emplace_back(message, location);
}

// Each failure the loop stopped also reaches the program's fault report:
// its message (empty for a value that is no exception) and where it came
// from: the throw site when the exception carries one, else the callback,
// or the place that posted the work.
TEST(MainLoopBorder, EveryStoppedFailureReachesTheFaultReportWithItsOrigin) {
    (void)log_dir();
    g_reported.clear();
    set_main_loop_failure_report(&record_failure);
    bool done = false;
    const int posted_line = __LINE__ + 1;
    post_to_main_loop([] { throw 7; });
    const int thrown_line = __LINE__ + 1;
    post_to_main_loop([] { boost::throw_with_location(std::runtime_error("lost")); });
    post_to_main_loop([&] { done = true; });
    turn_until(done);
    guarded<&refuse_event>(-1);
    set_main_loop_failure_report(nullptr);
    const std::string here = "tests/shell/main_loop_test.cpp:";
    ASSERT_EQ(g_reported.size(), 3u);
    using Report = std::pair<std::string, std::string>;
    EXPECT_EQ(g_reported[0], (Report{"", "main-loop work from " + here + std::to_string(posted_line)}));
    EXPECT_EQ(g_reported[1], (Report{"lost", here + std::to_string(thrown_line)}));
    EXPECT_EQ(g_reported[2].first, "negative code");
    EXPECT_TRUE(g_reported[2].second.starts_with("callback ")) << g_reported[2].second;
    EXPECT_NE(g_reported[2].second.find("refuse_event"), std::string::npos) << g_reported[2].second;
}

}  // namespace
}  // namespace tulv::shell
