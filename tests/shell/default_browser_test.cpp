// The real shell's default browser: a recording desktop entry registered as
// the https handler notes the address it was started with. One shell per
// process: this file's suite runs alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/config.h"
#include "shell/shell_linux.h"
#include "shell/gtk_loop.h"
#include "support/test_helpers.h"

namespace tulv::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The community invite goes to whatever the desktop names for https, with
// the address unchanged.
TEST(CommunityInvite, OpensInTheDefaultBrowser) {
    testing::TempDir home;
    const auto apps = home.path() / "data" / "applications";
    fs::create_directories(apps);
    fs::create_directories(home.path() / "config");
    const auto opened = home.path() / "opened.txt";
    std::ofstream(apps / "tulv-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Browser\nMimeType=x-scheme-handler/https;\n"
        << "Exec=/bin/sh -c 'printf \"%%s\\\\n\" \"$1\" > " << opened.string() << ".part && mv " << opened.string()
        << ".part " << opened.string() << "' sh %u\n";
    std::ofstream(apps / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/https=tulv-test-browser.desktop\n";
    // Read by GIO at its first look-up, which in this process is below.
    ASSERT_EQ(::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1), 0);
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1), 0);

    auto context = config::generate_context(web_assets::embedded_asset_table());
    auto settings = shell_config(context, {"tulv"}, {});
    settings.application_id = "app.tulv.invitetest.p" + std::to_string(getpid());
    auto started = start_linux_shell(std::move(settings));
    ASSERT_TRUE(started.has_value()) << started.error();
    ASSERT_TRUE(started->shell->open_external(config::kCommunityInvite));
    // The entry's script moves its note into place once written ("%%" is a
    // desktop entry's own percent sign).
    ASSERT_TRUE(testing::turn_loop_until([&] { return fs::exists(opened); }, 10s));
    EXPECT_EQ(testing::read_text(opened), std::string(config::kCommunityInvite) + "\n");
}

}  // namespace
}  // namespace tulv::shell
