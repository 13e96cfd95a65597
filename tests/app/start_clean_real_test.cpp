// What a run of the real program leaves behind: the atomic write's
// temporaries of an interrupted earlier run are gone after the next start
// (a write begun after the start is not touched), and no start leaves its
// tray folder in the runtime folder, whichever signal ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/atomic_write.h"
#include "shell/tray_linux.h"
#include "support/dev_service.h"
#include "support/program.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The data of each `event` record in the program's log, in order.
std::vector<nlohmann::json> logged_data(const fs::path& root, std::string_view event) {
    std::vector<nlohmann::json> out;
    for (const auto& line : read_lines(root / "work/logs/app.jsonl")) {
        auto record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_object() && record.value("event", "") == event) out.push_back(record["data"]);
    }
    return out;
}

std::vector<std::string> tray_folders_in(const fs::path& runtime) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(runtime))
        if (entry.path().filename().string().starts_with(shell::kTrayFolderPrefix)) out.push_back(entry.path().filename());
    return out;
}

// The runtime folder the program is given, for this test's lifetime.
class TestRuntimeFolder {
public:
    explicit TestRuntimeFolder(fs::path path) : m_path(std::move(path)) {
        fs::create_directories(m_path);
        ::chmod(m_path.c_str(), 0700);
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) m_old = old;
        ::setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
    }
    ~TestRuntimeFolder() {
        if (m_old) ::setenv("XDG_RUNTIME_DIR", m_old->c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
    std::optional<std::string> m_old;
};

pid_t an_ended_process() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST(StartCleanReal, StartsRemoveWhatEarlierRunsLeftAndLeaveNothing) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test runs one)";
    auto service = DevService::start({}).value();
    TempDir home;
    TestRuntimeFolder runtime(home / "runtime");
    const auto folder = make_program_folder(home / "program", service->url());
    const fs::path root = home / ".local/share/app.tulv.companion";
    // Not in the sealed cache, which the first run empties when it makes its key.
    const fs::path app_files = root / "work/app";
    fs::create_directories(app_files);
    ::chmod(root.c_str(), 0700);
    // Left by a run killed mid-write an hour ago; and one whose write began
    // after the start (its time lies ahead), which a start must not take.
    const auto stale = app_files / atomic_temp_name(app_files / "player-settings.json", 4, 0x1234abcd);
    const auto writing = app_files / atomic_temp_name(app_files / "chat-history.json", 5, 0x1234abcd);
    write_file(stale, "half");
    write_file(writing, "half");
    fs::last_write_time(stale, fs::file_time_type::clock::now() - 1h);
    fs::last_write_time(writing, fs::file_time_type::clock::now() + 1h);
    // The tray folder of a run that ended without its exit.
    const auto crashed = runtime.path() / (std::string(shell::kTrayFolderPrefix) + std::to_string(an_ended_process()) + "-Ab12Cd");
    fs::create_directories(crashed);
    write_file(crashed / "tulv-1.png", "png");

    const int signals[] = {SIGTERM, SIGINT, SIGTERM};
    for (std::size_t run = 0; run < std::size(signals); ++run) {
        SCOPED_TRACE(run);
        Program program(home.path(), folder);
        ASSERT_TRUE(wait_until([&] { return logged_data(root, "stale_temporaries_removed").size() == run + 1; }, kProgramStartLimit));
        ASSERT_TRUE(wait_until([&] { return logged_data(root, "session_restore").size() == run + 1; }, kProgramStartLimit));
        // Only this run's own folder is there while it runs.
        const auto during = tray_folders_in(runtime.path());
        ASSERT_EQ(during.size(), 1u);
        EXPECT_EQ(shell::tray_folder_owner(during[0]), program.pid());
        EXPECT_EQ(program.stop(signals[run], 20s), 0);
        EXPECT_EQ(tray_folders_in(runtime.path()), std::vector<std::string>{});
    }
    const auto cleans = logged_data(root, "stale_temporaries_removed");
    EXPECT_EQ(cleans.at(0), (nlohmann::json{{"count", 1}, {"failed", 0}}));
    EXPECT_EQ(cleans.at(1)["count"], 0);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(writing));
    EXPECT_FALSE(fs::exists(crashed));
}

}  // namespace
}  // namespace tulv::testing
