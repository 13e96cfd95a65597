#include "conversation/task_threads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/test_helpers.h"

namespace tulv::conversation::task_threads {
namespace {

using testing::show;

constexpr std::string_view kPagedTask = "0190a5b2c3d47abca123456789abcdef";

TEST(ThreadPath, SendsTheCursorWithThreeDecimalsAndRefusesWhatCannotBeOne) {
    const std::string base = "ok: /api/tasks/0190a5b2c3d47abca123456789abcdef/thread";
    const std::string bad_cursor = "error: 对话的翻页位置无效。";
    struct Case {
        std::string name;
        std::string task;
        std::optional<double> before;
        std::string want;
    };
    const Case cases[] = {
        {"the newest page", std::string(kPagedTask), std::nullopt, base},
        {"zero", std::string(kPagedTask), 0.0, base + "?before=0.000"},
        {"negative zero is zero", std::string(kPagedTask), -0.0, base + "?before=0.000"},
        {"a half second", std::string(kPagedTask), 1700000000.5, base + "?before=1700000000.500"},
        {"a fraction rounds", std::string(kPagedTask), 12.34567, base + "?before=12.346"},
        {"negative", std::string(kPagedTask), -1.0, bad_cursor},
        {"a tiny negative", std::string(kPagedTask), -1e-9, bad_cursor},
        {"infinity", std::string(kPagedTask), std::numeric_limits<double>::infinity(), bad_cursor},
        {"not a number", std::string(kPagedTask), std::nan(""), bad_cursor},
        {"upper case", "0190A5B2C3D47ABCA123456789ABCDEF", std::nullopt, "error: 任务 ID 无效。"},
        {"the new thread is no task to page", "new", std::nullopt, "error: 任务 ID 无效。"},
        {"the id is checked before the cursor", "../seen", -1.0, "error: 任务 ID 无效。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(thread_path(c.task, c.before)), c.want);
    }
}

TEST(ThreadMessage, CountsCharactersAfterTrimming) {
    const std::string at_limit(kMessageLimit, 'x');
    std::string wide;  // 2,000 characters of three bytes each
    for (std::size_t i = 0; i < kMessageLimit; ++i) wide += "字";
    struct Case {
        std::string name;
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {"2,000 characters with blanks around", " \u3000\n" + at_limit + "\t ", "ok: " + at_limit},
        {"2,000 wide characters", wide, "ok: " + wide},
        {"one more", at_limit + "y", "error: 消息太长，请精简到 2000 字以内。"},
        {"only blanks", " \u3000\t\n", "error: 消息为空。"},
        {"nothing", "", "error: 消息为空。"},
        {"inner blanks stay", "  a  b ", "ok: a  b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(thread_message(c.text)), c.want);
    }
}

TEST(ThreadTurn, CarriesOnlyTheTimeTheTaskAndATextReply) {
    const auto written = turn_request::write_turn_request(
        thread_turn("整理照片", "new", "2026-01-02T03:04:05+08:00", "Asia/Shanghai", "zh-CN"));
    EXPECT_EQ(written,
              R"({"input":{"kind":"said","text":"整理照片"},)"
              R"("moment":{"time":"2026-01-02T03:04:05+08:00","timeZone":"Asia/Shanghai"},"appearance":{},)"
              R"("locale":"zh-CN","reply":"text","speak":false,"bubbles":false,"thread":true,"task":"new"})");
}

}  // namespace
}  // namespace tulv::conversation::task_threads
