// The installed-apps scan on a generated home: 2,000 desktop entries (half in
// the user's data folder, half in the system's, a tenth with metainfo),
// 10,000 recent-file bookmarks by 50 applications, and a Steam root with 300
// manifests in two libraries and two accounts' play records. Prints the wall
// time of a whole pass (`read_installed_apps`) against the floor of merely
// reading the same files into memory, and their ratio. A program that prints
// figures: `apps_scan_bench [passes]`.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/read_file.h"
#include "desktop/apps_scan.h"
#include "support/apps_home.h"
#include "support/test_helpers.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void build_home(const tulv::testing::AppsHome& home) {
    const std::string program = home.program("tool").string();
    for (int i = 0; i < 2000; ++i) {
        const std::string id = "org.bench.Tool" + std::to_string(i);
        const fs::path data = i % 2 ? home.system_data : home.data_home;
        home.entry(data / "applications", id + ".desktop", "Name=Tool " + std::to_string(i) + "\nExec=" + program + " --n " +
                                                             std::to_string(i) + "\n");
        if (i % 10 == 0) home.metainfo(data, id, "Tool " + std::to_string(i), "Bench Makers", id + ".desktop");
    }
    std::vector<tulv::testing::RecentUse> uses;
    for (int i = 0; i < 10000; ++i)
        uses.push_back({"file:///documents/file-" + std::to_string(i) + ".txt", "Tool " + std::to_string(i % 50),
                        program + " %u", static_cast<unsigned>(1 + i % 7), 1'700'000'000 + i});
    home.recent(uses);
    const fs::path steam = home.steam();
    const fs::path games = home.home / "games";
    home.steam_libraries({steam, games});
    std::vector<tulv::testing::SteamPlay> played;
    for (int i = 0; i < 300; ++i) {
        const std::string id = std::to_string(10'000 + i);
        home.steam_manifest(i % 2 ? games : steam, id, "Game " + std::to_string(i));
        played.push_back({id, static_cast<std::uint64_t>(i * 3), 1'700'000'000u + static_cast<std::uint64_t>(i)});
    }
    home.steam_played("111", played);
    home.steam_played("222", played);
}

// Every regular file below the home's folders, read whole.
std::size_t read_everything(const std::vector<fs::path>& roots) {
    std::size_t bytes = 0;
    for (const auto& root : roots)
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file())
                if (auto text = tulv::read_file(entry.path())) bytes += text->size();
    return bytes;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double millis_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const tulv::testing::TempDir root;
    const tulv::testing::AppsHome home(root.path());
    build_home(home);
    const std::vector<fs::path> folders = {home.home, home.system_data};

    std::vector<double> scans;
    std::vector<double> reads;
    std::size_t listed = 0;
    std::size_t bytes = 0;
    for (int i = 0; i < passes; ++i) {
        auto start = Clock::now();
        listed = tulv::desktop::read_installed_apps(home.places()).size();
        scans.push_back(millis_since(start));
        start = Clock::now();
        bytes = read_everything(folders);
        reads.push_back(millis_since(start));
    }
    const double scan = median(scans);
    const double read = median(reads);
    std::printf("apps listed: %zu; files read: %.1f MiB\n", listed, static_cast<double>(bytes) / (1024.0 * 1024.0));
    std::printf("scan pass: %.1f ms (median of %d)\n", scan, passes);
    std::printf("files read into memory: %.1f ms\n", read);
    std::printf("scan / read: %.1f\n", scan / read);
    return 0;
}
