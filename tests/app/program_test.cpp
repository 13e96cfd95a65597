// The real program under a virtual display: it starts on an empty data root,
// enters its loop, and stops cleanly when asked.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "shell/private_display.h"
#include "support/dev_service.h"
#include "support/program.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> events(const std::filesystem::path& root) {
    std::vector<std::string> out;
    for (const auto& line : read_lines(root / "work/logs/app.jsonl")) {
        try {
            out.push_back(nlohmann::json::parse(line).at("event"));
        } catch (const std::exception&) {
        }
    }
    return out;
}

// The events with their time since the first, in milliseconds, for a
// failure's message: a slow start and a missing step read differently.
std::string timeline(const std::filesystem::path& root) {
    std::string out;
    std::optional<double> first;
    for (const auto& line : read_lines(root / "work/logs/app.jsonl")) {
        try {
            const auto entry = nlohmann::json::parse(line);
            const double at = entry.at("timestampMs").get<double>();
            if (!first) first = at;
            out += entry.at("event").get<std::string>() + "@" + std::to_string(static_cast<long>(at - *first)) + " ";
        } catch (const std::exception&) {
        }
    }
    return out;
}

bool was_logged(const std::filesystem::path& root, std::string_view event) {
    const auto all = events(root);
    return std::find(all.begin(), all.end(), event) != all.end();
}

TEST(Program, StartsIntoItsLoopAndStopsInOrder) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test runs one)";
    auto service = DevService::start({}).value();
    service->set_route_list(nlohmann::json::array({{{"id", "local"}, {"url", service->url()}, {"locales", nlohmann::json::array()}}}));
    TempDir home;
    Program program(home.path(), make_program_folder(home / "program", service->url()));
    ASSERT_TRUE(wait_until([&] { return was_logged(program.data_root(), "state_changed"); }, kProgramStartLimit))
        << "the program did not finish its setup step";
    // The background work is running: the route table is refreshed from the service.
    EXPECT_TRUE(wait_until([&] { return service->count("GET", "/api/routes") > 0; }, 30s));
    // ps and top show the program under its own name.
    std::string name;
    std::getline(std::ifstream("/proc/" + std::to_string(program.pid()) + "/comm"), name);
    EXPECT_EQ(name, "tulv");
    EXPECT_TRUE(std::filesystem::exists(program.data_root() / "config/service.json"));
    EXPECT_EQ(program.stop(SIGTERM, 20s), 0);
    const auto all = events(program.data_root());
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), "startup");
    EXPECT_EQ(all.back(), "shutdown");
}

// Whether a top-level X window with this exact name and size is on screen
// (xwininfo from x11-utils). The pet window's name differs, and the hidden
// GTK leader window of the same name has another size.
bool window_viewable(std::string_view name, std::string_view size) {
    std::istringstream tree(command_output("xwininfo -root -tree"));
    const std::string quoted = "\"" + std::string(name) + "\"";
    for (std::string line; std::getline(tree, line);) {
        if (line.find(quoted + ":") == std::string::npos || line.find(std::string(size) + "+") == std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string id;
        fields >> id;
        if (command_output("xwininfo -id " + id).find("IsViewable") != std::string::npos) return true;
    }
    return false;
}

TEST(Program, AnEmptyDataRootShowsTheLoginWindow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test runs one)";
    // Which window holds the keyboard is checked below: no other test's
    // window may take it meanwhile.
    ASSERT_TRUE(use_own_display()) << "Xvfb did not start";
    auto service = DevService::start({}).value();
    service->set_route_list(nlohmann::json::array({{{"id", "local"}, {"url", service->url()}, {"locales", nlohmann::json::array()}}}));
    TempDir home;
    Program program(home.path(), make_program_folder(home / "program", service->url()));
    ASSERT_TRUE(wait_until([&] { return was_logged(program.data_root(), "session_restore"); }, kProgramStartLimit))
        << "the start-up restore did not run";
    // Shown by the page once it is ready, or at the latest 4 s after creation.
    EXPECT_TRUE(wait_until([] { return window_viewable("Tulv", "584x824"); }, 30s))
        << "events: " << ::testing::PrintToString(events(program.data_root()));
    // The page's readiness shows the window and gives it the keyboard; the
    // 4 s fallback alone would show it without.
    auto focused = [] { return command_output("xdotool getwindowfocus getwindowname"); };
    EXPECT_TRUE(wait_until([&] { return focused() == "Tulv\n"; }, 30s))
        << "the login window was not shown by its page; focus on " << ::testing::PrintToString(focused())
        << "; events: " << timeline(program.data_root());
    // The pages' storage is kept in a private folder of the data root.
    for (const char* folder : {"work/webview", "work/webview/data", "work/webview/cache"})
        EXPECT_EQ(std::filesystem::status(program.data_root() / folder).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all)
            << folder;
    EXPECT_EQ(program.stop(SIGTERM, 20s), 0);
}

TEST(Program, ABadSettingsFileStopsTheStartWithItsSentence) {
    TempDir home;
    write_file(home / ".local/share/app.tulv.companion/work/app/player-settings.json",
               R"({"volume":101,"summonShortcut":"Ctrl+Alt+N","launchAtStartup":false})");
    Program program(home.path(), make_program_folder(home / "program", "http://127.0.0.1:9"));
    const auto status = program.wait_exit(kProgramStartLimit);
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    const auto lines = read_lines(program.data_root() / "work/logs/app.jsonl");
    ASSERT_EQ(lines.size(), 1u);
    const auto line = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(line["event"], "startup_failed");
    EXPECT_EQ(line["data"]["error"], "音量需要在 0 到 100 之间。");
}

}  // namespace
}  // namespace tulv::testing
