#include "log/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/read_file.h"
#include "log/upload.h"
#include "support/test_helpers.h"
#include "support/poll.h"

namespace tulv::log {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using tulv::testing::read_lines;
using tulv::testing::TempDir;
namespace fs = std::filesystem;

class LogWriterThread : public ::testing::Test {
protected:
    fs::path dir() const { return m_dir.path() / "logs"; }
    Logger logger(LogWriter& writer, std::uint64_t limit = kFileLimit) const {
        return Logger(dir(), "0190f5e2a1b27c3d8e4f5a6b7c8d9e0f", limit, &writer);
    }
    std::vector<json> lines(std::string_view name = "app.jsonl") const {
        std::vector<json> out;
        for (const auto& line : read_lines(dir() / name)) out.push_back(json::parse(line));
        return out;
    }

    TempDir m_dir;
};

void log_numbered(const Logger& log, int number, int thread = 0) {
    log_event(log, LogModule::app, LogLevel::info, "numbered", std::nullopt, json{{"i", number}, {"t", thread}});
}

TEST_F(LogWriterThread, AFullQueueDropsAndCountsAndTheCountIsLoggedOnceThereIsRoom) {
    upload::upload_queue_lock()->records.clear();
    LogWriter writer({4, 1u << 20});
    const Logger log = logger(writer);
    {
        // The thread stalls on the first line it takes while the logger's
        // file work is held here, so the queue fills.
        auto held = log.shared()->write_state.lock_ignoring_poison();
        for (int i = 0; i < 12; ++i) log_numbered(log, i);
    }
    ASSERT_TRUE(writer.flush(10s));
    log_numbered(log, 12);
    ASSERT_TRUE(writer.flush(10s));

    // Where the counts land depends on when the thread took its batches;
    // what holds is that every line is written in order or counted, and
    // each count is a warning.
    const auto got = lines();
    std::vector<int> written;
    std::size_t counted = 0;
    std::size_t counts = 0;
    for (const auto& line : got) {
        if (line["event"] == "log_lines_dropped") {
            EXPECT_EQ(line["level"], "warn");
            EXPECT_EQ(line["sessionId"], "0190f5e2a1b27c3d8e4f5a6b7c8d9e0f");
            counted += line["data"]["count"].get<std::size_t>();
            ++counts;
        } else {
            written.push_back(line["data"]["i"]);
        }
    }
    EXPECT_TRUE(std::ranges::is_sorted(written));
    EXPECT_GE(written.size(), 5u);  // at least a queue's worth, and the line after
    EXPECT_GE(counts, 1u);
    EXPECT_EQ(written.size() + counted, 13u);
    EXPECT_EQ(got.back()["data"]["i"], 12);  // lines flow again

    // Warnings: the log upload gets them too.
    const auto uploads = upload::upload_queue_lock()->records;
    ASSERT_EQ(uploads.size(), counts);
    EXPECT_EQ(uploads.front()["event"], "log_lines_dropped");
}

TEST_F(LogWriterThread, StopWritesEveryQueuedLineAndLaterLinesAreWrittenAtOnce) {
    LogWriter writer;
    const Logger log = logger(writer);
    std::thread stopper;
    {
        auto held = log.shared()->write_state.lock_ignoring_poison();
        for (int i = 0; i < 1000; ++i) log_numbered(log, i);
        stopper = std::thread([&] { writer.stop(); });
        // The stop arrives while the lines wait for the file.
        EXPECT_TRUE(tulv::testing::wait_until([&] { return writer.stopping(); }, 10s));
    }
    stopper.join();
    auto got = lines();
    ASSERT_EQ(got.size(), 1000u);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i]["data"]["i"], i);

    // As for a static destroyed after the process's writer stopped.
    log_numbered(log, 1000);
    got = lines();
    ASSERT_EQ(got.size(), 1001u);
    EXPECT_EQ(got.back()["data"]["i"], 1000);
}

TEST_F(LogWriterThread, KeepsTheLinesOfEachThreadInOrder) {
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    LogWriter writer;
    const Logger log = logger(writer);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) log_numbered(log, i, t);
        });
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(writer.flush(10s));

    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines()) {
        ASSERT_EQ(line["event"], "numbered");  // nothing dropped
        const int t = line["data"]["t"];
        EXPECT_EQ(line["data"]["i"], next[t]++) << "thread " << t;
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

TEST_F(LogWriterThread, NoticesAFileChangedBehindItsBack) {
    // The writer holds the file open between lines; someone else moves,
    // deletes or appends to it before the next one.
    struct Case {
        std::string_view what;
        std::function<void(const fs::path& dir)> change;
        bool rotated;
    };
    const Case cases[] = {
        {"folder deleted", [](const fs::path& dir) { fs::remove_all(dir); }, false},
        {"file moved away", [](const fs::path& dir) { fs::rename(dir / "app.jsonl", dir / "moved.jsonl"); }, false},
        {"file grown by another writer",
         [](const fs::path& dir) { std::ofstream(dir / "app.jsonl", std::ios::app) << std::string(1500, 'x') << '\n'; },
         true},
    };
    LogWriter writer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir());
        const Logger log = logger(writer, 1000);
        log_numbered(log, 1);
        ASSERT_TRUE(writer.flush(10s));
        c.change(dir());
        log_numbered(log, 2);
        ASSERT_TRUE(writer.flush(10s));
        const auto got = lines();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0]["data"]["i"], 2);
        EXPECT_EQ(fs::exists(dir() / "app.1.jsonl"), c.rotated);
    }
}

TEST_F(LogWriterThread, StartsARecordOnANewLineAfterAHalfLine) {
    // What a module file may hold when the writer first comes to it, or
    // after another writer touched it: a crash mid-line leaves no line feed.
    struct Case {
        std::string_view what;
        bool touched;  // the file is opened and appended to (maybe nothing)
        std::string before;
        std::string want;  // the file's text before the record
    };
    const Case cases[] = {
        {"nothing added", false, "", ""},
        {"nothing appended", true, "", ""},
        {"whole lines", true, "{\"event\":\"whole\"}\n", "{\"event\":\"whole\"}\n"},
        {"a half line", true, "{\"event\":\"whole\"}\n{\"event\":\"ha", "{\"event\":\"whole\"}\n{\"event\":\"ha\n"},
        {"a half line ending in a CR", true, "{\"ev\r", "{\"ev\r\n"},
    };
    for (const bool open_already : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (open_already ? ", left behind the open writer's back" : ""));
            fs::remove_all(dir());
            LogWriter writer;
            const Logger log = logger(writer);
            if (open_already) {
                // The writer holds the file open after its own line; the
                // half line comes after it.
                log_numbered(log, 0);
                ASSERT_TRUE(writer.flush(10s));
            }
            const auto file = dir() / "app.jsonl";
            std::string kept = open_already ? read_file(file).value() : std::string();
            if (c.touched) {
                fs::create_directories(dir());
                std::ofstream(file, std::ios::app | std::ios::binary) << c.before;
            }
            log_numbered(log, 1);
            ASSERT_TRUE(writer.flush(10s));
            const std::string text = read_file(file).value();
            ASSERT_TRUE(text.starts_with(kept + c.want)) << text;
            const std::string record = text.substr(kept.size() + c.want.size());
            ASSERT_TRUE(record.ends_with("\n"));
            EXPECT_EQ(json::parse(record)["data"]["i"], 1);
        }
    }
}

}  // namespace
}  // namespace tulv::log
