// The tray's "restart" in the real program: started from its own versioned
// folder, the program stages 1.0.1 quietly while her window shows (so no
// quiet moment restarts it), its tray menu then offers the restart, and the
// entry, clicked by a status host on the program's own session bus as a
// desktop panel clicks it, restarts the program into the new version through
// the moved link, reopening the windows that showed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/status_host.h"
#include "shell/config.h"
#include "shell/gtk_loop.h"
#include "support/dev_service_updates.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/self_updating_program.h"
#include "support/program.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;

// The session bus a process runs on, as its environment names it.
std::string session_bus_of(pid_t pid) {
    constexpr std::string_view kName = "DBUS_SESSION_BUS_ADDRESS=";
    std::ifstream environment("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    for (std::string entry; std::getline(environment, entry, '\0');)
        if (entry.starts_with(kName)) return entry.substr(kName.size());
    return {};
}

TEST(UpdateTrayReal, TheRestartEntryRestartsIntoTheStagedReleaseOnRequest) {
    pet_desktop::Desktop desktop;
    ASSERT_TRUE(desktop.ready());
    auto made = self_updating_program(false);
    ASSERT_TRUE(made) << made.error();
    auto& program = *made->program;
    const auto started = program.start();
    ASSERT_TRUE(started) << started.error();

    // The panel: the program's icon registers with it once it is there.
    const auto bus = session_bus_of(program.pid());
    ASSERT_FALSE(bus.empty());
    StatusHost host(bus);
    ASSERT_FALSE(host.error()) << *host.error();
    ASSERT_TRUE(host.wait_for_item()) << program.events();

    // Staged quietly; the menu then offers the restart. The loop turns all
    // along: the host answers the icon's calls.
    ASSERT_TRUE(turn_loop_until([&] { return !program.logged("app", "update_installed").empty(); }, 180s))
        << program.events();
    std::optional<HostMenuEntry> restart;
    const auto offered = [&] {
        restart = host.find("重启以更新");
        if (!restart) restart = host.find("Restart to update");
        return restart.has_value();
    };
    ASSERT_TRUE(turn_loop_until(offered, 60s)) << program.events();
    EXPECT_TRUE(program.logged("app", "update_restart").empty());
    // The restart keeps what is on the screen: she is shown before it. A
    // first start signs in through the login window and shows her once the
    // sign-in completes, which on a loaded machine came after the release
    // was staged: a restart asked before then resumed with her put away.
    ASSERT_TRUE(turn_loop_until([&] { return desktop.window(shell::config::kPetWindowTitle, program.pid()).has_value(); }, 90s))
        << "she never showed; events: " << program.events();

    ASSERT_TRUE(host.click(restart->id)) << host.last_call_error();
    ASSERT_TRUE(turn_loop_until([&] { return !program.logged("app", "update_restart").empty(); }, 60s))
        << program.events();
    EXPECT_EQ(program.logged("app", "update_restart")[0]["data"]["reason"], "tray");

    // The same process, now the new version, resuming: her window shows again.
    ASSERT_TRUE(turn_loop_until([&] { return program.logged("app", "startup").size() == 2; }, 180s))
        << program.events();
    // The link moves once the new version confirmed its first start.
    EXPECT_TRUE(turn_loop_until(
        [&] { return std::filesystem::read_symlink(program.data_root() / "program/current") == "1.0.1"; }, 120s))
        << program.events();
    EXPECT_EQ(program.logged("app", "startup")[1]["data"]["resumed"], true);
    EXPECT_TRUE(turn_loop_until([&] { return desktop.window(shell::config::kPetWindowTitle, program.pid()).has_value(); }, 120s))
        << program.events();
    EXPECT_EQ(made->releases->archive_requests(), 1);
}

}  // namespace
}  // namespace tulv::testing
