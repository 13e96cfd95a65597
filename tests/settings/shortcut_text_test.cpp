#include "settings/shortcut_text.h"

#include <gtest/gtest.h>

#include "support/test_helpers.h"

namespace tulv::settings::shortcut_text {
namespace {

using testing::show;

TEST(ShortcutText, NormalisesOrRefuses) {
    struct Case {
        std::string_view in;
        std::string want;
    };
    const Case cases[] = {
        // Every spelling of one shortcut reaches the same text.
        {"ctrl + alt + n", "ok: Ctrl+Alt+N"},
        {"ALT+CTRL+N", "ok: Ctrl+Alt+N"},
        {"Control+Alt+n", "ok: Ctrl+Alt+N"},
        {"n+ctrl+alt", "ok: Ctrl+Alt+N"},
        {"x+alt+ctrl", "ok: Ctrl+Alt+X"},
        {"+ctrl++alt+n+", "ok: Ctrl+Alt+N"},
        {"\u3000ctrl\t+alt+n", "ok: Ctrl+Alt+N"},
        {"shift+alt+ctrl+cmd+7", "ok: Cmd+Ctrl+Alt+Shift+7"},
        {"Super+Ctrl+X", "ok: Cmd+Ctrl+X"},
        {"Meta+Ctrl+X", "ok: Cmd+Ctrl+X"},
        {"command+shift+x", "ok: Cmd+Shift+X"},
        {"Ctrl+Alt+f5", "ok: Ctrl+Alt+F5"},
        {"Ctrl+Alt+F12", "ok: Ctrl+Alt+F12"},
        {"Ctrl+Alt+space", "ok: Ctrl+Alt+Space"},
        {"ctrl+shift+ENTER", "ok: Ctrl+Shift+Enter"},
        {"Ctrl+Alt+f", "ok: Ctrl+Alt+F"},
        // Errors, in the order the rules meet them.
        {"Ctrl+N", "error: 呼唤快捷键至少需要 Cmd、Ctrl、Alt、Shift 中的两个修饰键。"},
        {"Ctrl+Ctrl+N", "error: 呼唤快捷键至少需要 Cmd、Ctrl、Alt、Shift 中的两个修饰键。"},
        {"Ctrl", "error: 呼唤快捷键至少需要 Cmd、Ctrl、Alt、Shift 中的两个修饰键。"},
        {"", "error: 呼唤快捷键至少需要 Cmd、Ctrl、Alt、Shift 中的两个修饰键。"},
        {"Ctrl+Alt", "error: 呼唤快捷键缺少普通按键。"},
        {"Ctrl+Alt+N+M", "error: 呼唤快捷键只能包含一个普通按键。"},
        {"N+Tab", "error: 呼唤快捷键只能包含一个普通按键。"},
        {"Ctrl+Alt+F0", "error: 呼唤快捷键仅支持字母、数字、F1–F12、Space 或 Enter。"},
        {"Ctrl+Alt+F13", "error: 呼唤快捷键仅支持字母、数字、F1–F12、Space 或 Enter。"},
        {"Ctrl+Alt+F256", "error: 呼唤快捷键仅支持字母、数字、F1–F12、Space 或 Enter。"},
        {"Ctrl+Alt+Tab", "error: 呼唤快捷键仅支持字母、数字、F1–F12、Space 或 Enter。"},
        {"Ctrl+Alt+Esc", "error: 呼唤快捷键仅支持字母、数字、F1–F12、Space 或 Enter。"},
        {"Ctrl+Alt+,", "error: 呼唤快捷键仅支持字母、数字、F1–F12、Space 或 Enter。"},
        {"Win+Ctrl+X", "error: 呼唤快捷键仅支持字母、数字、F1–F12、Space 或 Enter。"},
        {"Ctrl+Alt+ctrl alt", "error: 呼唤快捷键仅支持字母、数字、F1–F12、Space 或 Enter。"},
        // Only ASCII letters are letters: the dotless i upper-cases to "I"
        // elsewhere, but it is no key here.
        {"Ctrl+Alt+\u0131", "error: 呼唤快捷键仅支持字母、数字、F1–F12、Space 或 Enter。"},
        // The normaliser keeps a leading zero; registration cannot parse it.
        {"Ctrl+Alt+F05", "error: 呼唤快捷键格式不正确。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(show(parse_shortcut(c.in, kSummonLabel)), c.want);
    }
}

TEST(ShortcutText, MessagesBeginWithTheGivenLabel) {
    EXPECT_EQ(show(parse_shortcut("Ctrl+Alt", kCaptureLabel)), "error: 截图快捷键缺少普通按键。");
}

// Whatever the normaliser answers, registration must be able to parse back to
// the same text.
TEST(ShortcutText, NormalisedTextsReadBackForRegistration) {
    const std::string_view typed[] = {"ctrl+alt+n", "shift+alt+ctrl+cmd+7", "meta+ctrl+f12", "alt+shift+space",
                                      "control+shift+enter", "Ctrl+Alt+f1"};
    for (const auto text : typed) {
        SCOPED_TRACE(text);
        const auto normalised = parse_shortcut(text, kSummonLabel);
        ASSERT_TRUE(normalised) << normalised.error();
        const auto parsed = parse_summon_shortcut(*normalised);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(shell::shortcut_text(*parsed), *normalised);
    }
}

TEST(ShortcutText, SettingsShortcutsNameTheirFieldWhenRefused) {
    const auto ctrl_alt = static_cast<std::uint8_t>(shell::Modifier::ctrl) | static_cast<std::uint8_t>(shell::Modifier::alt);
    EXPECT_EQ(parse_summon_shortcut("Ctrl+Alt+N").value(), (shell::Shortcut{static_cast<std::uint8_t>(ctrl_alt), "N"}));
    EXPECT_EQ(parse_summon_shortcut("Ctrl+Alt+F05").error(), "呼唤快捷键格式不正确。");
    EXPECT_EQ(parse_capture_shortcut("Ctrl+Alt+X").value(), (shell::Shortcut{static_cast<std::uint8_t>(ctrl_alt), "X"}));
    EXPECT_EQ(parse_capture_shortcut("Ctrl+Alt+Tab").error(), "截图快捷键格式不正确。");
}

}  // namespace
}  // namespace tulv::settings::shortcut_text
