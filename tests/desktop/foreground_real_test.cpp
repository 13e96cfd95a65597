// The attention loop's senses against real components: a private Xvfb with
// openbox as the EWMH window manager, GTK windows of another program that
// xdotool activates (`--sync` returns once the window manager made it the
// active window), and a screen saver on the session bus. The recorder runs
// on a clock the test moves, so each tick is one simulated second.
#include "os/foreground_linux.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "desktop/attention_loop.h"
#include "shell/private_display.h"
#include "support/line_child.h"
#include "support/program.h"
#include "support/step_clock.h"
#include "support/test_helpers.h"

namespace tulv::desktop {
namespace {

using attention_loop::Foreground;
using attention_loop::NoWindow;

// Whether the window manager has announced itself on the root window.
bool window_manager_ready() {
    return testing::command_output("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
}

class OpenboxDesktop : public ::testing::Test {
protected:
    // The idle time is read on a connection opened on first use and kept
    // for the process, so the server and its window manager are statics
    // made before it: they end after it closed.
    static void SetUpTestSuite() {
        static testing::PrivateDisplay server;
        testing::start_private_display(server, "1280x800x24");
        static testing::ChildProcess openbox;
        ASSERT_TRUE(testing::start_child(openbox, {"openbox", "--sm-disable"}));
        ASSERT_TRUE(testing::wait_until(window_manager_ready, std::chrono::seconds(60)));
    }

    // A window of another program, mapped; `wm_class` its class when given.
    struct Window {
        std::unique_ptr<testing::LineChild> child;
        std::string xid;
    };
    Window open_window(const std::string& title, const std::string& wm_class = {}) {
        std::vector<std::string> command{testing::support_program("attention_window"), title};
        if (!wm_class.empty()) command.push_back(wm_class);
        Window window{std::make_unique<testing::LineChild>(std::move(command)), ""};
        const auto shown = window.child->wait_line("shown ");
        EXPECT_TRUE(shown) << "the window of " << title << " was never mapped";
        if (shown) window.xid = shown->substr(6);
        return window;
    }
    // xdotool's --sync stops waiting, and still succeeds, when it cannot
    // read the active window (as just after the last case's windows went
    // away): the case waits until the window manager names this one.
    void activate(const Window& window) {
        ASSERT_EQ(std::system(("xdotool windowactivate --sync " + window.xid).c_str()), 0);
        ASSERT_TRUE(testing::wait_until([&] { return active_window() == window.xid; }, std::chrono::seconds(30)))
            << "the window manager never made " << window.xid << " active";
    }
    // The root's _NET_ACTIVE_WINDOW as a decimal id, as the windows report
    // theirs; empty when there is none.
    static std::string active_window() {
        const auto out = testing::command_output("xprop -root _NET_ACTIVE_WINDOW");
        const auto hex = out.find("# 0x");
        if (hex == std::string::npos) return {};
        return std::to_string(std::strtoul(out.c_str() + hex + 2, nullptr, 16));
    }

    // The windows here belong to children of the test: only the test's own
    // process counts as the program, so they are someone else's.
    std::unique_ptr<Senses> senses = os::create_linux_senses([](std::int64_t pid) { return pid == ::getpid(); });
};

// The program's own process tree is left out: a window of a process it
// started is not the player's foreground.
TEST_F(OpenboxDesktop, TheProgramsOwnWindowsAreNotTheForeground) {
    auto editor = open_window("notes.txt - Editor");
    activate(editor);
    auto seen = senses->read_foreground(false);
    ASSERT_TRUE(seen && *seen) << "seen as another program's";
    EXPECT_EQ((*seen)->window.title, "notes.txt - Editor");
    auto own = os::create_linux_senses()->read_foreground(false);
    ASSERT_TRUE(own) << own.error();
    EXPECT_FALSE(*own) << "a child's window counted as the player's: " << (*own)->window.title;
}

TEST_F(OpenboxDesktop, NamesTheActiveWindowAndMeasuresFullScreen) {
    auto editor = open_window("notes.txt - Editor");
    auto other = open_window("Other");
    activate(editor);
    auto info = senses->read_foreground(true);
    ASSERT_TRUE(info) << info.error();
    ASSERT_TRUE(*info);
    EXPECT_EQ((*info)->window.title, "notes.txt - Editor");
    EXPECT_EQ((*info)->window.process, "attention_window");
    EXPECT_EQ((*info)->window.app, "Attention_window") << "no desktop entry: the WM_CLASS class";
    EXPECT_FALSE((*info)->full_screen);
    EXPECT_EQ(std::to_string((*info)->handle), editor.xid);

    activate(other);
    other.child->send("fullscreen");
    ASSERT_TRUE(other.child->wait_line("fullscreen"));
    // The window hears that it is full screen when its own size is the
    // screen's; the window manager may still be moving its frame there, and
    // the frame is what the measure reads: on a loaded machine the first
    // reading could come before it. Read until the frame has settled.
    const bool full = testing::wait_until(
        [&] {
            info = senses->read_foreground(true);
            return info && *info && (*info)->full_screen;
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(info && *info);
    EXPECT_EQ((*info)->window.title, "Other");
    EXPECT_TRUE(full) << "the full-screen window's frame never covered the screen";
}

// A Windows program under Wine names its window class after its executable;
// the name shown leaves off ".exe", in that exact case only.
TEST_F(OpenboxDesktop, AnApplicationIsNamedWithoutATrailingExe) {
    const std::pair<std::string, std::string> cases[] = {
        {"Notepad.exe", "Notepad"},
        {"Tool.EXE", "Tool.EXE"},
        {"notes.exe.bak", "notes.exe.bak"},
    };
    for (const auto& [wm_class, app] : cases) {
        SCOPED_TRACE(wm_class);
        auto window = open_window("Untitled - " + wm_class, wm_class);
        activate(window);
        auto info = senses->read_foreground(false);
        ASSERT_TRUE(info) << info.error();
        ASSERT_TRUE(*info);
        EXPECT_EQ((*info)->window.app, app);
    }
}

TEST_F(OpenboxDesktop, SwitchingWindowsRecordsSpansAndSkipsIgnoredTitles) {
    testing::TempDir dir;
    recorded_day::ActivityStore store(dir.path(), log::Logger(dir.path() / "logs", "session"));
    testing::StepClock clock(1'780'000'000);
    std::int64_t& now = clock.now;
    testing::CountedDays days;
    attention_loop::AttentionRecorder recorder(store, *senses, clock, days);
    auto settings = attention_settings::default_attention_settings();
    settings.ignore_titles = {"Private"};

    // Input now: the X server's idle time counts from its start otherwise,
    // and a slow run must not pass five minutes of it for the player away.
    ASSERT_EQ(std::system("xdotool mousemove 1 1"), 0);
    auto editor = open_window("notes.txt - Editor");
    auto notes = open_window("Private notes - Editor");
    activate(editor);
    std::optional<Foreground> seen;
    for (int i = 0; i < 6; ++i, ++now) seen = recorder.tick(settings, true);
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, Foreground(attention_settings::ForegroundWindow{"Attention_window", "notes.txt - Editor",
                                                                     "attention_window"}));
    activate(notes);
    EXPECT_EQ(recorder.tick(settings, true), Foreground(NoWindow{}));
    editor.child->send("title draft.txt - Editor");
    ASSERT_TRUE(editor.child->wait_line("titled"));
    activate(editor);
    ++now;
    recorder.tick(settings, true);
    const auto day = recorded_day::activity_day_cached(store, day_file::local_date(now), now);
    ASSERT_EQ(day.spans.size(), 1u);
    EXPECT_EQ(day.spans[0].title, "notes.txt - Editor");
    EXPECT_EQ(day.spans[0].end - day.spans[0].start, 6);
    auto recorded = store.recorded_day.lock();
    ASSERT_TRUE((**recorded)->open_span);
    EXPECT_EQ((**recorded)->open_span->title, "draft.txt - Editor");
}

TEST_F(OpenboxDesktop, ALockedScreenOpensAnAwayPeriod) {
    for (const char* saver_name : {"freedesktop", "gnome"}) {
        SCOPED_TRACE(saver_name);
        testing::LineChild saver({testing::support_program("fake_screensaver"), saver_name});
        ASSERT_TRUE(saver.wait_line("ready"));
        EXPECT_FALSE(senses->presence().locked);
        saver.send("lock");
        ASSERT_TRUE(saver.wait_line("locked"));
        EXPECT_TRUE(senses->presence().locked);

        testing::TempDir dir;
        recorded_day::ActivityStore store(dir.path(), log::Logger(dir.path() / "logs", "session"));
        testing::StepClock clock(1'780'000'000);
        const std::int64_t now = clock.now;
        testing::CountedDays days;
        attention_loop::AttentionRecorder recorder(store, *senses, clock, days);
        EXPECT_EQ(recorder.tick(attention_settings::default_attention_settings(), true), Foreground(NoWindow{}));
        EXPECT_EQ((**store.recorded_day.lock())->away_since, now);
    }
}

}  // namespace
}  // namespace tulv::desktop
