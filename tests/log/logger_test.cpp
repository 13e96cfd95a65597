#include "log/logger.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "log/upload.h"
#include "log/writer.h"
#include "support/test_helpers.h"
#include "log/trace_ids.h"
#include "base/json.h"
#include "base/utf8.h"

namespace tulv::log {
namespace {

using nlohmann::json;
using tulv::testing::read_lines;
using tulv::testing::TempDir;

// The file once the writer thread has written what was logged.
std::string read_text(const std::filesystem::path& path) {
    flush_log();
    return tulv::testing::read_text(path);
}

double fixed_time() { return 1734567890123.5; }

class LoggerFile : public ::testing::Test {
protected:
    void SetUp() override {
        set_time_source(&fixed_time);
        log::upload::upload_queue_lock()->records.clear();
    }
    void TearDown() override {
        flush_log();  // nothing lands in the folder after it is removed
        set_time_source(nullptr);
    }

    Logger logger(std::uint64_t limit = kFileLimit) const {
        return Logger(m_dir.path() / "work" / "logs", "0190f5e2a1b27c3d8e4f5a6b7c8d9e0f", limit);
    }
    std::filesystem::path file(std::string_view name) const { return m_dir.path() / "work" / "logs" / name; }
    std::vector<std::string> lines(std::string_view name) const {
        flush_log();
        return read_lines(file(name));
    }

    TempDir m_dir;
};

TEST_F(LoggerFile, WritesOneOrderedLinePerEvent) {
    const Logger log = logger();
    log.trace_ids().record("req-1", "trace-abc");
    log_event(log, LogModule::conversation, LogLevel::info, "turn_opened", "req-1",
              json{{"zeta", 1}, {"alpha", json::array({1.5, 2})}});
    log_event(log, LogModule::conversation, LogLevel::warn, "no_request", std::nullopt, json::object());
    log_event(log, LogModule::conversation, LogLevel::error, "unknown_request", "req-2", nullptr);
    const auto got = lines("conversation.jsonl");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0],
              R"({"data":{"alpha":[1.5,2],"zeta":1},"event":"turn_opened","level":"info","module":"conversation",)"
              R"("requestId":"req-1","sessionId":"0190f5e2a1b27c3d8e4f5a6b7c8d9e0f","timestampMs":1734567890123.5,)"
              R"("traceId":"trace-abc"})");
    EXPECT_EQ(got[1], R"({"data":{},"event":"no_request","level":"warn","module":"conversation","requestId":null,)"
                      R"("sessionId":"0190f5e2a1b27c3d8e4f5a6b7c8d9e0f","timestampMs":1734567890123.5})");
    EXPECT_EQ(json::parse(got[2]).contains("traceId"), false);
}

TEST_F(LoggerFile, HidesSecretsAndRegisteredValues) {
    const Logger log = logger();
    log.register_secret("s3cr3t-token-value");
    log.register_secret("tok");
    log_event(log, LogModule::app, LogLevel::info, "session_token_saved", std::nullopt,
              json{{"token", "abc"}, {"note", "got s3cr3t-token-value from https://a.example/cb?code=1"}});
    const json line = json::parse(lines("app.jsonl").at(0));
    EXPECT_EQ(line["data"]["token"], "[已隐藏]");
    EXPECT_EQ(line["data"]["note"], "got [已隐藏] from https://a.example/cb");
    EXPECT_EQ(line["event"], "session_token_saved");  // only the data is searched
}

// The size of the line of an event whose data holds `padding` texts of 20,000
// characters (strings are cut at 24,000) and one of `n` characters.
std::size_t line_size(const Logger& log, const std::filesystem::path& file, std::size_t n, int padding = 0) {
    std::filesystem::remove(file);
    json data = {{"s", std::string(n, 'x')}};
    for (int i = 0; i < padding; ++i) data["p" + std::to_string(i)] = std::string(20'000, 'p');
    log_event(log, LogModule::player, LogLevel::info, "sized", std::nullopt, std::move(data));
    return read_text(file).size() - 1;
}

TEST_F(LoggerFile, CapsRecordsLongerThanTheLimit) {
    const Logger log = logger();
    const std::size_t base = line_size(log, file("player.jsonl"), 0, 4);
    const std::size_t exact = kRecordLimit - base;
    EXPECT_EQ(line_size(log, file("player.jsonl"), exact, 4), kRecordLimit);
    line_size(log, file("player.jsonl"), exact + 1, 4);
    const json capped = json::parse(read_text(file("player.jsonl")));
    EXPECT_EQ(capped["data"]["truncated"], true);
    EXPECT_EQ(capped["data"]["preview"].get<std::string>().size(), kPreviewChars);

    // A preview counts characters, not bytes.
    std::string wide;
    for (int i = 0; i < 20'000; ++i) wide += "字";
    std::filesystem::remove(file("player.jsonl"));
    log_event(log, LogModule::player, LogLevel::info, "wide", std::nullopt, json{{"s", wide}, {"t", wide}});
    const json wide_line = json::parse(read_text(file("player.jsonl")));
    const std::string preview = wide_line["data"]["preview"].get<std::string>();
    EXPECT_EQ(utf8::length(preview), kPreviewChars);
    EXPECT_EQ(preview.size(), 6 + (kPreviewChars - 6) * 3);  // {"s":" then three-byte characters
}

TEST_F(LoggerFile, RotatesIntoThreeCopiesBeforePassingTheLimit) {
    auto write_with = [](const Logger& log) {
        log_event(log, LogModule::app, LogLevel::info, "sized", std::nullopt, json{{"s", "0123456789"}});
    };
    write_with(logger());
    const std::size_t one_line = read_text(file("app.jsonl")).size();
    std::filesystem::remove(file("app.jsonl"));
    const Logger log = logger(3 * one_line);
    auto write = [&] { write_with(log); };
    for (int i = 0; i < 3; ++i) write();
    EXPECT_EQ(read_text(file("app.jsonl")).size(), 3 * one_line);  // exactly at the limit: no rotation
    EXPECT_FALSE(std::filesystem::exists(file("app.1.jsonl")));
    write();
    EXPECT_EQ(read_text(file("app.jsonl")).size(), one_line);
    EXPECT_EQ(read_text(file("app.1.jsonl")).size(), 3 * one_line);

    // Only copy 2 and the current file: copy 2 moves to 3, the current to 1.
    std::filesystem::rename(file("app.1.jsonl"), file("app.2.jsonl"));
    for (int i = 0; i < 3; ++i) write();
    flush_log();
    EXPECT_TRUE(std::filesystem::exists(file("app.1.jsonl")));
    EXPECT_FALSE(std::filesystem::exists(file("app.2.jsonl")));
    EXPECT_TRUE(std::filesystem::exists(file("app.3.jsonl")));
}

TEST_F(LoggerFile, OversizedLineIsWrittenAloneAfterRotation) {
    const Logger log = logger(100);
    log_event(log, LogModule::app, LogLevel::info, "small", std::nullopt, json::object());
    log_event(log, LogModule::app, LogLevel::info, "big", std::nullopt, json{{"s", std::string(500, 'x')}});
    EXPECT_EQ(lines("app.jsonl").size(), 1u);
    EXPECT_EQ(lines("app.1.jsonl").size(), 1u);
}

TEST_F(LoggerFile, RecreatesADeletedFolder) {
    const Logger log = logger();
    log_event(log, LogModule::app, LogLevel::info, "one", std::nullopt, json::object());
    flush_log();
    std::filesystem::remove_all(log.log_dir());
    log_event(log, LogModule::app, LogLevel::info, "two", std::nullopt, json::object());
    EXPECT_EQ(lines("app.jsonl").size(), 1u);
}

TEST_F(LoggerFile, ReportsAWriteFailureOncePerModuleUntilALineSucceeds) {
    // A plain file where the log folder should be makes every write fail.
    const Logger blocked(m_dir.path() / "blocker" / "logs", "id");
    tulv::testing::write_file(m_dir.path() / "blocker", "not a folder");
    auto write = [&](LogModule module) {
        log_event(blocked, module, LogLevel::info, "x", std::nullopt, nullptr);
        flush_log();
    };

    ::testing::internal::CaptureStderr();
    write(LogModule::app);
    write(LogModule::app);
    write(LogModule::player);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << printed;
    EXPECT_TRUE(printed.starts_with("日志写入失败：")) << printed;

    std::filesystem::remove(m_dir.path() / "blocker");
    write(LogModule::app);  // succeeds and forgets the failure
    std::filesystem::remove_all(m_dir.path() / "blocker");
    tulv::testing::write_file(m_dir.path() / "blocker", "not a folder");
    ::testing::internal::CaptureStderr();
    write(LogModule::app);
    const std::string again = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(again.begin(), again.end(), '\n'), 1) << again;
}

TEST_F(LoggerFile, OffersWarningsErrorsAndAllowListedEventsForUpload) {
    struct Case { LogLevel level; std::string_view event; WriteMode mode; bool queued; };
    const Case cases[] = {
        {LogLevel::info, "perf.summary", WriteMode::with_upload, true},
        {LogLevel::info, "startup", WriteMode::with_upload, false},
        {LogLevel::warn, "anything", WriteMode::with_upload, true},
        {LogLevel::error, "anything", WriteMode::with_upload, true},
        {LogLevel::warn, "log_upload_failed", WriteMode::file_only, false},
        {LogLevel::error, "panic", WriteMode::panic_hook, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        log::upload::upload_queue_lock()->records.clear();
        write_log_record(logger(), LogModule::app, c.level, c.event, std::nullopt, json::object(), c.mode);
        EXPECT_EQ(log::upload::upload_queue_lock()->records.size(), c.queued ? 1u : 0u);
    }
}

TEST_F(LoggerFile, PanicModeNeverWaitsForTheUploadQueue) {
    auto held = log::upload::upload_queue_lock();
    write_log_record(logger(), LogModule::app, LogLevel::error, "panic", std::nullopt, json::object(),
                     WriteMode::panic_hook);
    EXPECT_TRUE(held->records.empty());
    EXPECT_EQ(lines("app.jsonl").size(), 1u);  // the line is still written
}

TEST_F(LoggerFile, PanicModeWritesNothingWhileTheFileWorkIsHeld) {
    const Logger log = logger();
    {
        auto held = log.shared()->write_state.lock_ignoring_poison();
        write_log_record(log, LogModule::app, LogLevel::error, "panic", std::nullopt, json::object(),
                         WriteMode::panic_hook);
    }
    EXPECT_EQ(log::upload::upload_queue_lock()->records.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(file("app.jsonl")));
}

TEST_F(LoggerFile, StampsWallClockMilliseconds) {
    set_time_source(nullptr);
    const double before = now_millis();
    log_event(logger(), LogModule::app, LogLevel::info, "t", std::nullopt, nullptr);
    const double stamped = json::parse(lines("app.jsonl").at(0))["timestampMs"].get<double>();
    EXPECT_GE(stamped, before);
    EXPECT_LT(stamped - before, 60'000);
}

TEST(LoggerInit, SessionIdsAre32HexDigitsAndDiffer) {
    TempDir dir;
    const Logger a = init_logger(dir.path());
    const Logger b = init_logger(dir.path());
    EXPECT_EQ(a.session_id().size(), 32u);
    EXPECT_NE(a.session_id(), b.session_id());
    EXPECT_EQ(a.log_dir(), dir.path() / "work" / "logs");
    EXPECT_FALSE(std::filesystem::exists(a.log_dir()));
    EXPECT_EQ(log::upload::upload_queue_lock()->root, dir.path());
}

}  // namespace
}  // namespace tulv::log
