#include "app/entry.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_helpers.h"
#include "log/logger.h"

namespace tulv {
namespace {

using nlohmann::json;

TEST(ProgramEntry, AFailedStartIsLoggedPrintedAndReportedAsFailure) {
    tulv::testing::TempDir dir;
    ::testing::internal::CaptureStderr();
    const int status = app::program_entry([] { return std::string("音量需要在 0 到 100 之间。"); },
                                     [&] { return dir.path(); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Tulv failed to start: 音量需要在 0 到 100 之间。\n");
    EXPECT_NE(status, 0);

    log::flush_log();
    const auto lines = tulv::testing::read_lines(dir / "work/logs/app.jsonl");
    ASSERT_EQ(lines.size(), 1u);
    const json line = json::parse(lines[0]);
    EXPECT_EQ(line["event"], "startup_failed");
    EXPECT_EQ(line["level"], "error");
    EXPECT_EQ(line["requestId"], nullptr);
    EXPECT_EQ(line["data"], (json{{"error", "音量需要在 0 到 100 之间。"}}));
}

TEST(ProgramEntry, TheLoggedErrorIsCleanedButThePrintedOneIsNot) {
    tulv::testing::TempDir dir;
    ::testing::internal::CaptureStderr();
    app::program_entry([] { return std::string("bad https://h.example/x?token=1"); }, [&] { return dir.path(); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Tulv failed to start: bad https://h.example/x?token=1\n");
    log::flush_log();
    const json line = json::parse(tulv::testing::read_lines(dir / "work/logs/app.jsonl").at(0));
    EXPECT_EQ(line["data"]["error"], "bad https://h.example/x");
}

}  // namespace
}  // namespace tulv
