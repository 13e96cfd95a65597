#include "os/autostart_linux.h"

#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "base/identity.h"
#include "os/xdg_base.h"
#include "support/fake_autostart.h"
#include "support/test_helpers.h"

namespace tulv::os {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::show;
using testing::TempDir;
using testing::write_file;

std::string entry_for(std::string_view exec, std::string_view try_exec) {
    return "[Desktop Entry]\nType=Application\nName=Tulv\nExec=" + std::string(exec) + "\nTryExec=" +
           std::string(try_exec) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

class AutostartTest : public ::testing::Test {
public:
    fs::path folder() const { return m_dir.path() / "config" / "autostart"; }
    fs::path entry() const { return folder() / (std::string(identity::kAppIdentifier) + ".desktop"); }
    // An autostart entry whose program path the test chooses.
    XdgAutostart autostart() {
        return XdgAutostart(folder(), [this] { return m_program; });
    }

    TempDir m_dir;
    std::optional<fs::path> m_program = fs::path("/opt/tulv/tulv");
};

TEST_F(AutostartTest, EnablingWritesTheEntryAndDisablingRemovesIt) {
    auto a = autostart();
    ASSERT_EQ(show(a.apply_launch_at_startup(true)), "ok");
    EXPECT_EQ(a.entry_path(), entry());
    EXPECT_EQ(read_text(entry()), entry_for("\"/opt/tulv/tulv\"", "/opt/tulv/tulv"));

    // Twice leaves one entry; a moved program replaces the old path.
    ASSERT_EQ(show(a.apply_launch_at_startup(true)), "ok");
    m_program = "/home/p/Tulv Beta/tulv";
    ASSERT_EQ(show(a.apply_launch_at_startup(true)), "ok");
    EXPECT_EQ(read_text(entry()), entry_for("\"/home/p/Tulv Beta/tulv\"", "/home/p/Tulv Beta/tulv"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);

    ASSERT_EQ(show(a.apply_launch_at_startup(false)), "ok");
    EXPECT_FALSE(fs::exists(entry()));
    ASSERT_EQ(show(a.apply_launch_at_startup(false)), "ok");
}

TEST_F(AutostartTest, DisablingWithoutAnEntryOnlyMakesTheFolder) {
    ASSERT_EQ(show(autostart().apply_launch_at_startup(false)), "ok");
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_TRUE(fs::is_empty(folder()));
}

TEST_F(AutostartTest, ExecLineQuotesThePathByTheDesktopEntryRules) {
    // TryExec is a plain string value: only the string escapes apply.
    struct Case {
        std::string path;
        std::string exec;
        std::string try_exec;
    };
    const Case cases[] = {
        {"/opt/a b/tulv", R"("/opt/a b/tulv")", "/opt/a b/tulv"},
        {"/opt/\"q\"/tulv", R"("/opt/\\"q\\"/tulv")", R"(/opt/"q"/tulv)"},
        {"/opt/$HOME/`x`/tulv", R"("/opt/\\$HOME/\\`x\\`/tulv")", "/opt/$HOME/`x`/tulv"},
        {"/opt/back\\slash/tulv", R"("/opt/back\\\\slash/tulv")", R"(/opt/back\\slash/tulv)"},
        {"/opt/100%/tulv", R"("/opt/100%%/tulv")", "/opt/100%/tulv"},
        {"/opt/line\nbreak\ttab/tulv", R"("/opt/line\nbreak\ttab/tulv")", R"(/opt/line\nbreak\ttab/tulv)"},
        {"/opt/玩具/tulv", R"("/opt/玩具/tulv")", "/opt/玩具/tulv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto text = autostart_entry(c.path);
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(*text, entry_for(c.exec, c.try_exec));
    }
    EXPECT_FALSE(autostart_entry("/opt/bell\a/tulv"));
    EXPECT_FALSE(autostart_entry("/opt/\xff/tulv"));
}

TEST_F(AutostartTest, RefusesWithTheSentenceOfTheFailingStep) {
    struct Case {
        const char* name;
        bool enable;
        std::function<void(AutostartTest&)> arrange;
        std::string want;
    };
    const Case cases[] = {
        {"program unknown, enabling", true, [](AutostartTest& t) { t.m_program.reset(); }, "无法确定 Tulv 程序路径。"},
        {"program unknown, disabling", false, [](AutostartTest& t) { t.m_program.reset(); }, "无法确定 Tulv 程序路径。"},
        {"folder blocked by a file, enabling", true,
         [](AutostartTest& t) { write_file(t.folder(), "not a folder"); }, "无法更新系统开机启动设置。"},
        {"folder blocked by a file, disabling", false,
         [](AutostartTest& t) { write_file(t.folder(), "not a folder"); }, "无法更新系统开机启动设置。"},
        {"parent blocked by a file", true,
         [](AutostartTest& t) { write_file(t.folder().parent_path(), "not a folder"); }, "无法更新系统开机启动设置。"},
        {"entry cannot be written", true,
         [](AutostartTest& t) { fs::create_directories(t.entry() / "inside"); }, "无法启用系统开机启动。"},
        {"path a desktop entry cannot carry", true, [](AutostartTest& t) { t.m_program = "/opt/\x01/tulv"; },
         "无法启用系统开机启动。"},
        {"entry cannot be removed", false,
         [](AutostartTest& t) { fs::create_directories(t.entry() / "inside"); }, "无法关闭系统开机启动。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_dir.path() / "config");
        m_program = "/opt/tulv/tulv";
        c.arrange(*this);
        EXPECT_EQ(show(autostart().apply_launch_at_startup(c.enable)), "error: " + c.want);
    }
}

TEST_F(AutostartTest, UnknownProgramLeavesAnExistingEntryInPlace) {
    ASSERT_EQ(show(autostart().apply_launch_at_startup(true)), "ok");
    m_program.reset();
    EXPECT_EQ(show(autostart().apply_launch_at_startup(false)), "error: 无法确定 Tulv 程序路径。");
    EXPECT_EQ(read_text(entry()), entry_for("\"/opt/tulv/tulv\"", "/opt/tulv/tulv"));
}

TEST(AutostartFolder, FollowsTheXdgConvention) {
    struct Case {
        std::optional<std::string> xdg_config_home;
        std::optional<std::string> home;
        std::optional<fs::path> want;
    };
    const Case cases[] = {
        {"/cfg", "/home/p", fs::path("/cfg/autostart")},
        {"", "/home/p", fs::path("/home/p/.config/autostart")},
        {"cfg", "/home/p", fs::path("/home/p/.config/autostart")},
        {std::nullopt, "/home/p", fs::path("/home/p/.config/autostart")},
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "home", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg_config_home.value_or("(unset)") + " " + c.home.value_or("(unset)"));
        EXPECT_EQ(autostart_folder(c.xdg_config_home, c.home), c.want);
    }
    // Without any configuration folder the entry cannot be opened.
    XdgAutostart nowhere(std::nullopt, [] { return std::optional<fs::path>("/opt/tulv/tulv"); });
    EXPECT_EQ(show(nowhere.apply_launch_at_startup(true)), "error: 无法更新系统开机启动设置。");
}

TEST(AutostartForThisProcess, StartsTheRunningProgramFromXdgConfigHome) {
    TempDir dir;
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    const auto autostart = create_xdg_autostart(running_executable);
    if (old) {
        ::setenv("XDG_CONFIG_HOME", old->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }

    ASSERT_EQ(show(autostart->apply_launch_at_startup(true)), "ok");
    const fs::path entry = dir.path() / "autostart" / (std::string(identity::kAppIdentifier) + ".desktop");
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(read_text(entry), autostart_entry(exe).value());
    ASSERT_EQ(show(autostart->apply_launch_at_startup(false)), "ok");
    EXPECT_FALSE(fs::exists(entry));
}

TEST(FakeLaunchAtLogin, RecordsCallsAndFailsOnDemand) {
    testing::FakeLaunchAtLogin fake;
    ASSERT_TRUE(fake.apply_launch_at_startup(true));
    fake.fail_with(std::string(kCannotDisableAutostart));
    EXPECT_EQ(show(fake.apply_launch_at_startup(false)), "error: 无法关闭系统开机启动。");
    EXPECT_TRUE(fake.enabled());
    EXPECT_EQ(fake.calls(), (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace tulv::os
