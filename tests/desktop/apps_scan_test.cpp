#include "desktop/apps_scan.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/apps_home.h"
#include "support/test_helpers.h"

namespace tulv::desktop {
namespace {

using testing::AppsHome;

constexpr std::int64_t kJanuary = 1'704'103'200;   // 2024-01-01 10:00 UTC
constexpr std::int64_t kMarch = 1'709'287'200;     // 2024-03-01 10:00 UTC
constexpr std::int64_t kLastYear = 1'685'613'600;  // 2023-06-01 10:00 UTC

// Every source of the scan, each naming the photo editor its own way.
struct ScanFixture : ::testing::Test {
    void SetUp() override {
        // A GLib call used against its contract only warns: here it fails.
        g_log_set_always_fatal(G_LOG_LEVEL_CRITICAL);
        const std::string editor = "Exec=" + home.program("photo-editor").string() + " %U\n";
        const std::string notes = "Exec=" + home.program("notes").string() + "\n";
        const auto user_apps = home.data_home / "applications";
        const auto system_apps = home.system_data / "applications";
        home.entry(user_apps, "org.example.Photo.desktop", "Name=Photo Editor\n" + editor);
        // The user's copy of an id hides the system's.
        home.entry(system_apps, "org.example.Photo.desktop", "Name=Picture Studio\n" + editor);
        home.entry(user_apps, "secret.desktop", "Name=Secret Notes\nNoDisplay=true\n" + notes);
        home.entry(system_apps, "uninstall-photo.desktop", "Name=Uninstall Photo Editor\n" + editor);
        home.entry(system_apps, "help.desktop", "Name=Help\n" + notes);
        home.entry(system_apps, "gone.desktop", "Name=Gone Tool\nExec=/nonexistent/gone-tool\n");
        home.entry(system_apps / "office", "org.example.Notes.desktop", "Name=Notes\n" + notes);
        home.entry(home.desktop_folder, "photo.desktop", "Name=PHOTO EDITOR\n" + editor);
        home.metainfo(home.system_data, "org.example.Photo", "photo-editor", "Acme Imaging", "org.example.Photo.desktop");
        // Metainfo of software whose desktop entry is not installed here.
        home.metainfo(home.system_data, "org.example.Absent", "Absent Tool", "Nobody", "org.example.Absent.desktop");
        home.recent({
            {"file:///pictures/a.jpg", "photo-app", "'" + home.bin.string() + "/photo-editor' %u", 3, kJanuary},
            {"file:///pictures/b.jpg", "photo-app", "'" + home.bin.string() + "/photo-editor' %u", 2, kMarch},
            {"file:///notes/c.txt", "Text Pad", "textpad-not-installed %u", 4, kLastYear},
            {"file:///setup/d.bin", "Uninstall Wizard", "uninstall-wizard %u", 1, kMarch},
        });
        const auto steam = home.steam();
        const auto games = home.home / "games";
        home.steam_libraries({steam, games});
        home.steam_manifest(steam, "620", "Portal 2");
        home.steam_manifest(steam, "228980", "Steamworks Common Redistributables");
        home.steam_manifest(steam, "999", "appid_999");
        home.steam_manifest(games, "620", "Portal 2 (second library)");
        home.steam_manifest(games, "400", "Portal");
        home.steam_played("111", {{"620", 90, 1'700'000'000}, {"400", 0, 0}});
        home.steam_played("222", {{"620", 30, 1'710'000'000}});
    }

    testing::TempDir root;
    AppsHome home{root.path()};
};

TEST_F(ScanFixture, MergesEverySourceIntoOneOrderedList) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& app : read_installed_apps(home.places())) list.push_back(app_json(app));
    const auto want = nlohmann::json::parse(R"([
        {"lastUsed": 1710000000, "name": "Portal 2", "playMinutes": 90, "sources": ["steam"]},
        {"lastUsed": 1709287200, "name": "Photo Editor", "publisher": "Acme Imaging", "runs": 5,
         "sources": ["start_menu", "desktop", "installed", "userassist"]},
        {"lastUsed": 1685613600, "name": "Text Pad", "runs": 4, "sources": ["userassist"]},
        {"name": "Notes", "sources": ["start_menu"]},
        {"name": "Portal", "sources": ["steam"]}
    ])");
    EXPECT_EQ(list, want) << list.dump(2);
}

TEST_F(ScanFixture, SourcesWithoutTheirFilesAddNothing) {
    std::filesystem::remove_all(home.home / ".steam");
    std::filesystem::remove(home.data_home / "recently-used.xbel");
    testing::write_file(home.config_home / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Missing\"\n");
    std::vector<App> seen;
    scan_installed_software(home.places(), seen);
    std::vector<std::string> sightings;
    for (const auto& app : seen) sightings.push_back(app.name + " " + std::string(app.sources.front()));
    EXPECT_EQ(sightings, (std::vector<std::string>{"Photo Editor start_menu", "Notes start_menu",
                                                   "photo-editor installed"}));
}

}  // namespace
}  // namespace tulv::desktop
