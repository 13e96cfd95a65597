#include "desktop/timeline.h"

#include <gtest/gtest.h>

#include "support/local_zone.h"

#include <nlohmann/json.hpp>

#include "support/test_helpers.h"

namespace tulv::desktop::timeline {
namespace {

using nlohmann::json;

class TimelineTest : public ::testing::Test {
protected:
    testing::LocalZone zone{"Asia/Shanghai"};
    testing::TempDir dir;
    recorded_day::ActivityStore store{dir.path(), log::Logger(dir.path() / "logs", "session")};
};

TEST_F(TimelineTest, AnswersADayOrSaysTheDateIsInvalid) {
    // 2025-05-01 09:30:00 at UTC+8.
    const std::int64_t t = 1746063000;
    testing::write_file(store.folder / "2025-05-01.json",
                        R"({"spans":[["Editor","editor","notes",1746063000,1746063060]],"away":[[1746063100,1746063200]],)"
                        R"("music":[["Song","Band",1746063000,null]]})");
    struct Case {
        std::string_view day;
        std::string want;
    };
    const Case cases[] = {
        {"2025-05-01",
         R"({"away":[{"end":"2025-05-01T09:33:20+08:00","start":"2025-05-01T09:31:40+08:00"}],"day":"2025-05-01",)"
         R"("music":[{"artist":"Band","end":null,"start":"2025-05-01T09:30:00+08:00","title":"Song"}],)"
         R"("spans":[{"app":"Editor","end":"2025-05-01T09:31:00+08:00","process":"editor",)"
         R"("start":"2025-05-01T09:30:00+08:00","title":"notes"}]})"},
        {"2025-05-02", R"({"away":[],"day":"2025-05-02","music":[],"spans":[]})"},
        {"2025-02-30", "error: 日期无效。"},
        {"2025/05/01", "error: 日期无效。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        const auto got = read_activity_timeline(store, c.day, t);
        EXPECT_EQ(got ? got->dump() : "error: " + got.error(), c.want);
    }
}

}  // namespace
}  // namespace tulv::desktop::timeline
