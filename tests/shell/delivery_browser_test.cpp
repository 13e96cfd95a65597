// What a task run handed over opens in the desktop's default program for an
// HTML file: a recording desktop entry registered for text/html notes the
// file it was started with. One shell per process: this file's suite runs
// alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/config.h"
#include "shell/gtk_loop.h"
#include "shell/shell_linux.h"
#include "support/recording_handler.h"
#include "support/test_helpers.h"

namespace tulv::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(DeliveryBrowser, OpensTheStoredPageWithTheHtmlHandler) {
    testing::TempDir home;
    const auto opened = home.path() / "opened.txt";
    testing::install_recording_handler(home.path() / "data", home.path() / "config", "text/html", opened);
    // Read by GIO at its first look-up, which in this process is below.
    ASSERT_EQ(::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1), 0);
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1), 0);
    // A name with a space: the launcher passes the path, not a mangled URI.
    const auto page = home.path() / "work" / "deliveries" / "a run.html";
    fs::create_directories(page.parent_path());
    std::ofstream(page) << "<!doctype html><title>x</title>";

    auto context = config::generate_context(web_assets::embedded_asset_table());
    auto settings = shell_config(context, {"tulv"}, {});
    settings.application_id = "app.tulv.deliverytest.p" + std::to_string(getpid());
    auto started = start_linux_shell(std::move(settings));
    ASSERT_TRUE(started.has_value()) << started.error();
    ASSERT_TRUE(started->shell->open_file(page.string()));
    // The entry's script moves its note into place once written.
    ASSERT_TRUE(testing::turn_loop_until([&] { return fs::exists(opened); }, 10s));
    EXPECT_EQ(testing::read_text(opened), page.string() + "\n");
}

}  // namespace
}  // namespace tulv::shell
