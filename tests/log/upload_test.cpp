#include "log/upload.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "base/json.h"

namespace tulv::log::upload {
namespace {

using nlohmann::json;

json line(json data, std::string_view event = "thing_failed", std::string_view level = "error") {
    return json{{"data", std::move(data)}, {"event", event},           {"level", level},
                {"module", "player"},      {"requestId", "req"},      {"sessionId", "s"},
                {"timestampMs", 1734567890123}, {"traceId", "tr"}};
}

TEST(UploadRecord, CarriesTheLinesFieldsInTheServicesForm) {
    const json record = build_upload_record(line(json{{"error", "无法播放。"}, {"count", 3}}));
    EXPECT_EQ(json_io::write_compact(record),
              R"({"category":"player","event":"thing_failed","fields":{"count":3,"error":"无法播放。"},)"
              R"("level":"error","msg":"无法播放。","requestId":"req","time":"2024-12-19T00:24:50.123Z","traceId":"tr"})");
}

TEST(UploadRecord, FallsBackForMissingOrOddParts) {
    const json bare = build_upload_record(json{{"timestampMs", 1.5}});
    EXPECT_EQ(bare["category"], "app");
    EXPECT_EQ(bare["event"], "unknown");
    EXPECT_EQ(bare["level"], "info");
    EXPECT_EQ(bare["msg"], "");
    EXPECT_EQ(bare["fields"], json::object());
    EXPECT_FALSE(bare.contains("requestId"));
    // A fractional timestamp gives the current time.
    EXPECT_TRUE(std::regex_match(bare["time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
    EXPECT_EQ(build_upload_record(line("plain text"))["fields"], (json{{"data", "plain text"}}));
    EXPECT_EQ(build_upload_record(line(nullptr))["fields"], json::object());
    EXPECT_EQ(build_upload_record(line({}, "e", "warn"))["level"], "warning");
}

TEST(UploadRecord, KeysAndValuesFollowTheIntakeRules) {
    json data = {{"durationMs", 12}, {"a-b", "x"}, {"a_b", "y"}, {"1st", 1}, {"_id", 2}, {"__", 3},
                 {"level", "l"}, {"nothing", nullptr}, {"obj", {{"k", 1}}}, {std::string(70, 'k'), 4}};
    const json record = build_upload_record(line(data));
    EXPECT_EQ(record["durationMs"].dump(), "12.0");
    EXPECT_EQ(json_io::write_compact(record["fields"]),
              R"({"a_b":"y","f_1st":1,"f__id":2,")" + std::string(64, 'k') + R"(":4,"level_":"l","obj":"{\"k\":1}"})");

    // A value whose JSON form is too long is halved until it fits.
    const json quotes = build_upload_record(line(json{{"q", std::string(8'000, '"')}}));
    EXPECT_EQ(quotes["fields"]["q"].get<std::string>().size(), 2'000u);

    json many = json::object();
    for (int i = 100; i < 200; ++i) many["k" + std::to_string(i)] = i;
    const json capped = build_upload_record(line(many));
    ASSERT_EQ(capped["fields"].size(), 64u);
    EXPECT_EQ(capped["fields"].begin().key(), "k100");
}

TEST(UploadRecord, MessageAndDurationSources) {
    EXPECT_EQ(build_upload_record(line(json{{"error", 5}, {"detail", {{"message", "m"}}}}))["msg"], "m");
    EXPECT_EQ(build_upload_record(line(json{{"elapsedMs", 250}}, "operation_summary", "info"))["durationMs"].dump(),
              "250.0");
    const json other = build_upload_record(line(json{{"elapsedMs", 250}}, "stage_finished"));
    EXPECT_FALSE(other.contains("durationMs"));
    EXPECT_EQ(other["fields"]["elapsedMs"], 250);
}

TEST(UploadQueue, AdmitsByLevelAndAllowListAndKeepsTheNewest) {
    upload_queue_lock()->records.clear();
    queue_upload_record(line({}, "startup", "info"), UploadMode::queue);
    queue_upload_record(line({}, "perf.summary", "info"), UploadMode::queue);
    json no_level = line({}, "startup");
    no_level.erase("level");
    queue_upload_record(no_level, UploadMode::queue);
    queue_upload_record(line({}, "x", "warn"), UploadMode::none);
    EXPECT_EQ(upload_queue_lock()->records.size(), 1u);

    for (int i = 0; i < 2'001; ++i) queue_upload_record(line({{"i", i}}, "x", "warn"), UploadMode::queue);
    auto queue = upload_queue_lock();
    ASSERT_EQ(queue->records.size(), kQueueLimit);
    EXPECT_EQ(queue->records.front()["fields"]["i"], 1);
    EXPECT_EQ(queue->records.back()["fields"]["i"], 2'000);
}

}  // namespace
}  // namespace tulv::log::upload
