#include "app/start_clean.h"

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "base/atomic_write.h"
#include "base/threads.h"
#include "support/test_helpers.h"

namespace tulv::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Left by a write that was interrupted before its rename (`age` before the
// start), or begun after the start (a negative age).
fs::path plant(const fs::path& folder, std::string_view target, fs::file_time_type::duration age,
               fs::file_time_type started) {
    const auto path = folder / atomic_temp_name(folder / target, 3, 0x0badf00d);
    tulv::testing::write_file(path, "half");
    fs::last_write_time(path, started - age);
    return path;
}

TEST(StartClean, RemovesOnlyTheAtomicWritesOldTemporaries) {
    tulv::testing::TempDir root;
    const auto started = fs::file_time_type::clock::now();
    const auto objects = root / "work/cache/sealed/objects";
    fs::create_directories(objects);
    const auto old_object = plant(objects, "0193c0de.bin", 1h, started);
    const auto old_settings = plant(root.path(), "settings.json", 1s, started);
    const auto in_progress = plant(objects, "0193c0df.bin", -1s, started);
    // WebKit's folder is not ours, even where a name looks like one.
    const auto webkit = plant(root / "work/webview", "x", 1h, started);
    const auto players = root / "work/notes.tmp";
    tulv::testing::write_file(players, "mine");
    fs::last_write_time(players, started - 1h);
    fs::create_directories(root / "work/app");
    const auto folder = root / "work/app" / atomic_temp_name("a", 1, 1);
    fs::create_directories(folder);
    fs::last_write_time(folder, started - 1h);

    const auto clean = remove_stale_temporaries(root.path(), started);
    EXPECT_EQ(clean.removed, 2u);
    EXPECT_EQ(clean.failed, 0u);
    for (const auto& gone : {old_object, old_settings}) EXPECT_FALSE(fs::exists(gone)) << gone;
    for (const auto& kept : {in_progress, webkit, players, folder}) EXPECT_TRUE(fs::exists(kept)) << kept;
}

// The walk blocks: it runs on the pool, and says what it did in the log.
TEST(StartClean, RunsOnThePoolAndLogsTheCount) {
    tulv::testing::TempDir root;
    const auto started = fs::file_time_type::clock::now();
    plant(root.path(), "a.json", 1h, started);
    boost::asio::thread_pool pool(1);
    const log::Logger logger(root / "work/logs", "app");
    {
        threads::MainThreadScope loop;  // a walk here would abort
        start_temporary_clean(pool.get_executor(), logger, root.path(), started);
    }
    pool.join();
    log::flush_log();
    const auto lines = tulv::testing::read_lines(root / "work/logs/app.jsonl");
    ASSERT_EQ(lines.size(), 1u);
    const auto record = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(record["event"], "stale_temporaries_removed");
    EXPECT_EQ(record["data"], (nlohmann::json{{"count", 1}, {"failed", 0}}));
}

}  // namespace
}  // namespace tulv::app
