#include "shell/shortcuts.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "shell/shortcuts_linux.h"
#include "support/fake_shortcuts.h"
#include "shell/gtk_loop.h"

#include <gtk/gtk.h>
#include "support/xlib.h"

namespace tulv::shell {
namespace {

std::string show_parsed(std::string_view text) {
    auto parsed = parse_shortcut(text);
    return parsed ? "ok: " + shortcut_text(*parsed) : "error: " + parsed.error();
}

Shortcut parsed(std::string_view text) {
    auto shortcut = parse_shortcut(text);
    EXPECT_TRUE(shortcut.has_value()) << text;
    return shortcut.value_or(Shortcut{});
}

TEST(ShortcutParse, ReadsOrRefuses) {
    struct Case {
        std::string_view in;
        std::string want;
    };
    const Case cases[] = {
        {"Ctrl+Alt+N", "ok: Ctrl+Alt+N"},
        {"ctrl+shift+space", "ok: Ctrl+Shift+Space"},
        {"Ctrl+Shift+Enter", "ok: Ctrl+Shift+Enter"},
        {"Cmd+Ctrl+Alt+Shift+F12", "ok: Cmd+Ctrl+Alt+Shift+F12"},
        {"Shift+Ctrl+h", "ok: Ctrl+Shift+H"},
        {"Ctrl+Alt+7", "ok: Ctrl+Alt+7"},
        {"Ctrl+Alt+f1", "ok: Ctrl+Alt+F1"},
        {"Alt+N", "error: 快捷键需要 Cmd、Ctrl、Alt、Shift 中的两到四个修饰键。"},
        {"Ctrl+Alt", "error: 快捷键缺少普通按键。"},
        {"Ctrl+Ctrl+N", "error: 快捷键中的修饰键“Ctrl”重复。"},
        {"Ctrl+Alt+N+M", "error: 快捷键的普通按键必须写在最后，且只能有一个。"},
        {"N+Ctrl+Alt", "error: 快捷键的普通按键必须写在最后，且只能有一个。"},
        {"Ctrl+Alt+F13", "error: 无法识别快捷键中的“F13”。"},
        {"Ctrl+Alt+F05", "error: 无法识别快捷键中的“F05”。"},
        {"Ctrl+Alt+F0", "error: 无法识别快捷键中的“F0”。"},
        {"Ctrl+Alt+Tab", "error: 无法识别快捷键中的“Tab”。"},
        {"Ctrl+Alt+é", "error: 无法识别快捷键中的“é”。"},
        {"Ctrl + Alt + N", "error: 无法识别快捷键中的“Ctrl ”。"},
        {"Ctrl++N", "error: 快捷键“Ctrl++N”格式不正确。"},
        {"Ctrl+Alt+", "error: 快捷键“Ctrl+Alt+”格式不正确。"},
        {"", "error: 快捷键“”格式不正确。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(show_parsed(c.in), c.want);
    }
}

TEST(ShortcutParse, EqualWhateverTheSpelling) {
    EXPECT_EQ(parsed("ctrl+shift+h"), parsed("Shift+Ctrl+H"));
    EXPECT_NE(parsed("Ctrl+Shift+H"), parsed("Ctrl+Alt+H"));
    EXPECT_NE(parsed("Ctrl+Shift+H"), parsed("Ctrl+Shift+J"));
}

TEST(ShortcutParse, GtkAccelerator) {
    struct Case {
        std::string_view in;
        std::string want;
    };
    const Case cases[] = {
        {"Ctrl+Alt+N", "<Ctrl><Alt>n"},
        {"Cmd+Shift+Space", "<Super><Shift>space"},
        {"Ctrl+Shift+Enter", "<Ctrl><Shift>Return"},
        {"Ctrl+Alt+F10", "<Ctrl><Alt>F10"},
        {"Alt+Shift+0", "<Alt><Shift>0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(gtk_accelerator(parsed(c.in)), c.want);
    }
}

TEST(FakeShortcuts, RecordsRefusesAndPresses) {
    testing::FakeShortcuts fake;
    std::vector<std::string> pressed;
    fake.set_handler([&](const Shortcut& s, KeyState) { pressed.push_back(shortcut_text(s)); });
    fake.hold_elsewhere(parsed("Ctrl+Shift+H"));
    EXPECT_FALSE(fake.register_shortcut(parsed("Ctrl+Shift+H")));
    ASSERT_TRUE(fake.register_shortcut(parsed("Ctrl+Alt+N")));
    EXPECT_FALSE(fake.register_shortcut(parsed("alt+ctrl+n")));
    EXPECT_TRUE(fake.press(parsed("Ctrl+Alt+N")));
    EXPECT_FALSE(fake.press(parsed("Ctrl+Shift+H")));  // not ours: nothing delivered
    fake.fail_next("Unregister refused.");
    EXPECT_EQ(fake.unregister_shortcut(parsed("Ctrl+Alt+N")).error(), "Unregister refused.");
    EXPECT_TRUE(fake.is_registered(parsed("Ctrl+Alt+N")));
    EXPECT_TRUE(fake.unregister_shortcut(parsed("Ctrl+Alt+N")));
    EXPECT_EQ(pressed, std::vector<std::string>{"Ctrl+Alt+N"});
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{
                                "register Ctrl+Shift+H", "register Ctrl+Alt+N", "register Ctrl+Alt+N",
                                "unregister Ctrl+Alt+N", "unregister Ctrl+Alt+N"}));
}

// The real facility on the test's X display. Key presses are synthesised with
// XTEST; another program holding a key is a second X connection of our own.
class X11Shortcuts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_display_ok = tulv::testing::start_gtk_on_x11();
    }

    void SetUp() override {
        ASSERT_TRUE(s_display_ok) << "needs an X display: run under xvfb-run";
        auto created = create_linux_shortcuts();
        ASSERT_TRUE(created) << created.error();
        m_shortcuts = std::move(*created);
        m_shortcuts->set_handler([this](const Shortcut& s, KeyState state) {
            if (state == KeyState::pressed) m_pressed.push_back(shortcut_text(s));
        });
        m_other = XOpenDisplay(nullptr);
        ASSERT_NE(m_other, nullptr);
    }

    void TearDown() override {
        m_shortcuts.reset();
        if (m_other) XCloseDisplay(m_other);
    }

    KeyCode keycode(const char* keysym_name) {
        return XKeysymToKeycode(m_other, XStringToKeysym(keysym_name));
    }

    // Press and release the combination as a user would, from the other connection.
    void type(std::vector<const char*> keys) {
        for (auto* k : keys) XTestFakeKeyEvent(m_other, keycode(k), True, CurrentTime);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            XTestFakeKeyEvent(m_other, keycode(*it), False, CurrentTime);
        XSync(m_other, False);
    }

    unsigned modifier_state() {
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(m_other, DefaultRootWindow(m_other), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return mask;
    }

    // Runs the main loop until `count` presses arrived or the deadline passed.
    bool wait_for_presses(std::size_t count) {
        return tulv::testing::turn_loop_until([&] { return m_pressed.size() >= count; });
    }

    static inline bool s_display_ok = false;
    std::unique_ptr<GlobalShortcuts> m_shortcuts;
    std::vector<std::string> m_pressed;
    Display* m_other = nullptr;
};

TEST_F(X11Shortcuts, RegisteredShortcutDeliversPresses) {
    ASSERT_TRUE(m_shortcuts->register_shortcut(parsed("Ctrl+Alt+Shift+F11")));
    ASSERT_TRUE(m_shortcuts->register_shortcut(parsed("Ctrl+Alt+J")));
    EXPECT_TRUE(m_shortcuts->is_registered(parsed("shift+alt+ctrl+f11")));

    type({"Control_L", "Alt_L", "Shift_L", "F11"});
    type({"Control_L", "Alt_L", "j"});
    ASSERT_TRUE(wait_for_presses(2));
    EXPECT_EQ(m_pressed, (std::vector<std::string>{"Ctrl+Alt+Shift+F11", "Ctrl+Alt+J"}));

    // Ctrl+Alt+Shift+J is another combination: no press for Ctrl+Alt+J. The
    // server sends key events in order, so a press it caused would come
    // before the next registered one's.
    type({"Control_L", "Alt_L", "Shift_L", "j"});
    type({"Control_L", "Alt_L", "Shift_L", "F11"});
    ASSERT_TRUE(wait_for_presses(3));
    EXPECT_EQ(m_pressed, (std::vector<std::string>{"Ctrl+Alt+Shift+F11", "Ctrl+Alt+J", "Ctrl+Alt+Shift+F11"}));
}

TEST_F(X11Shortcuts, LockKeysDoNotHideAPress) {
    ASSERT_TRUE(m_shortcuts->register_shortcut(parsed("Ctrl+Shift+H")));
    type({"Num_Lock"});
    type({"Caps_Lock"});
    EXPECT_EQ(modifier_state() & (Mod2Mask | LockMask), unsigned(Mod2Mask | LockMask));
    type({"Control_L", "Shift_L", "h"});
    type({"Num_Lock"});
    type({"Caps_Lock"});
    ASSERT_TRUE(wait_for_presses(1));
    EXPECT_EQ(m_pressed, std::vector<std::string>{"Ctrl+Shift+H"});
}

TEST_F(X11Shortcuts, SuperSpaceAndEnterKeys) {
    ASSERT_TRUE(m_shortcuts->register_shortcut(parsed("Cmd+Ctrl+Space")));
    ASSERT_TRUE(m_shortcuts->register_shortcut(parsed("Ctrl+Shift+Enter")));
    type({"Super_L", "Control_L", "space"});
    type({"Control_L", "Shift_L", "Return"});
    ASSERT_TRUE(wait_for_presses(2));
    EXPECT_EQ(m_pressed, (std::vector<std::string>{"Cmd+Ctrl+Space", "Ctrl+Shift+Enter"}));
}

TEST_F(X11Shortcuts, RefusedWhileAnotherProgramHoldsTheKey) {
    Window root = DefaultRootWindow(m_other);
    XGrabKey(m_other, keycode("k"), ControlMask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(m_other, False);

    auto refused = m_shortcuts->register_shortcut(parsed("Ctrl+Alt+K"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "快捷键 Ctrl+Alt+K 已被其他程序占用。");
    EXPECT_FALSE(m_shortcuts->is_registered(parsed("Ctrl+Alt+K")));

    // Once the other program lets go, the same key can be taken.
    XUngrabKey(m_other, keycode("k"), ControlMask | Mod1Mask, root);
    XSync(m_other, False);
    ASSERT_TRUE(m_shortcuts->register_shortcut(parsed("Ctrl+Alt+K")));
    type({"Control_L", "Alt_L", "k"});
    ASSERT_TRUE(wait_for_presses(1));
}

TEST_F(X11Shortcuts, UnregisterGivesTheKeyBack) {
    Shortcut shortcut = parsed("Ctrl+Alt+L");
    ASSERT_TRUE(m_shortcuts->register_shortcut(shortcut));
    auto again = m_shortcuts->register_shortcut(parsed("alt+ctrl+l"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "快捷键 Ctrl+Alt+L 已经注册。");

    ASSERT_TRUE(m_shortcuts->unregister_shortcut(shortcut));
    EXPECT_FALSE(m_shortcuts->is_registered(shortcut));
    auto twice = m_shortcuts->unregister_shortcut(shortcut);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "快捷键 Ctrl+Alt+L 没有注册。");

    // The X server no longer gives the key to us: another client can grab it.
    Window root = DefaultRootWindow(m_other);
    XGrabKey(m_other, keycode("l"), ControlMask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(m_other, False);
    EXPECT_FALSE(m_shortcuts->register_shortcut(shortcut));
    XUngrabKey(m_other, keycode("l"), ControlMask | Mod1Mask, root);
    XSync(m_other, False);
}

TEST_F(X11Shortcuts, HandlerMayUnregisterDuringAPress) {
    Shortcut shortcut = parsed("Ctrl+Alt+U");
    ASSERT_TRUE(m_shortcuts->register_shortcut(shortcut));
    m_shortcuts->set_handler([&](const Shortcut& s, KeyState) {
        m_pressed.push_back(shortcut_text(s));
        EXPECT_TRUE(m_shortcuts->unregister_shortcut(s));
    });
    type({"Control_L", "Alt_L", "u"});
    ASSERT_TRUE(wait_for_presses(1));
    EXPECT_FALSE(m_shortcuts->is_registered(shortcut));
}

TEST_F(X11Shortcuts, AHandlerThatThrowsLosesOnlyItsOwnPress) {
    ASSERT_TRUE(m_shortcuts->register_shortcut(parsed("Ctrl+Alt+Y")));
    m_shortcuts->set_handler([&](const Shortcut& s, KeyState) {
        m_pressed.push_back(shortcut_text(s));
        if (m_pressed.size() == 1) throw std::runtime_error("handler broke");
    });
    type({"Control_L", "Alt_L", "y"});
    type({"Control_L", "Alt_L", "y"});
    ASSERT_TRUE(wait_for_presses(2));
    EXPECT_EQ(m_pressed, (std::vector<std::string>{"Ctrl+Alt+Y", "Ctrl+Alt+Y"}));
}

}  // namespace
}  // namespace tulv::shell
