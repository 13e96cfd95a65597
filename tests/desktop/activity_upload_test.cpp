// The activity upload against the development service: a changed day is sent
// once, an unchanged one never again, and switching recording off removes
// this device's activity once (the marker file says whether to).
#include "desktop/activity_upload.h"

#include <gtest/gtest.h>

#include <ctime>

#include "app/contexts.h"
#include "desktop/awareness.h"
#include "desktop/context.h"
#include "log/logger.h"
#include "support/dev_service_activity.h"
#include "support/signed_in_app.h"
#include "support/test_helpers.h"

namespace tulv::desktop::activity_upload {
namespace {

struct ActivityUploadE2E : testing::SignedInConversation {
    void add_endpoints(testing::DevService& service) override {
        activity = std::make_unique<testing::DevActivity>(testing::add_activity_endpoints(service));
    }
    Result<> pass() {
        auto outcome = program->run(upload_pass(*app->contexts().desktop));
        return outcome ? *outcome : fail("the pass did not end");
    }
    void set_recording(bool on) { (*app->core().settings.lock())->activity_enabled = on; }

    std::unique_ptr<testing::DevActivity> activity;
};

TEST_F(ActivityUploadE2E, EachChangedDayOnceAndSwitchingOffRemovesOnce) {
    // The application's service context signs the requests; the session says who is in.
    app->core().session.set_signed_in(true);
    auto& store = app->awareness().activity;
    const std::int64_t now = std::time(nullptr);
    const auto today = day_file::local_date(now);
    const day_file::Date yesterday{std::chrono::sys_days(today) - std::chrono::days(1)};
    testing::write_file(day_file::day_path(store.folder, yesterday),
                        R"({"spans":[["Editor","editor","notes",0,120]],"away":[],"music":[]})");
    auto day = day_file::new_activity_day({}, store.folder, today, {});
    day.open_span = day_file::Span{"Browser", "browser", "news", now - 100, now};
    **store.recorded_day.lock() = std::move(day);

    ASSERT_EQ(testing::show(pass()), "ok");
    auto uploads = activity->uploads();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].day, day_file::day_key(yesterday));
    EXPECT_EQ(uploads[1].day, day_file::day_key(today));
    EXPECT_NE(uploads[1].body.find("\"Browser\""), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(root / std::string(kMarkerFile)));

    ASSERT_EQ(testing::show(pass()), "ok");
    EXPECT_EQ(activity->uploads().size(), 2u) << "nothing changed";

    (*store.recorded_day.lock())->value().open_span->end = now + 120;
    ASSERT_EQ(testing::show(pass()), "ok");
    uploads = activity->uploads();
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[2].day, day_file::day_key(today));

    set_recording(false);
    ASSERT_EQ(testing::show(pass()), "ok");
    ASSERT_EQ(testing::show(pass()), "ok");
    EXPECT_EQ(activity->removals().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(root / std::string(kMarkerFile)));
    EXPECT_EQ(activity->uploads().size(), 3u);
    log::flush_log();
    const auto lines = testing::read_lines(root / "work/logs/app.jsonl");
    const auto count = [&lines](std::string_view event) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find("\"" + std::string(event) + "\"") != std::string::npos;
        });
    };
    EXPECT_EQ(count("activity_uploaded"), 3);
    EXPECT_EQ(count("activity_removed"), 1);
}

}  // namespace
}  // namespace tulv::desktop::activity_upload
