#include "commands/window_guards.h"

#include <gtest/gtest.h>

#include "support/test_helpers.h"

namespace tulv::commands::window_guards {
namespace {

using tulv::testing::show;

std::string show_number(const Result<std::uint64_t>& r) {
    return r ? "ok: " + std::to_string(*r) : "error: " + r.error();
}

TEST(WindowGuards, FixedLabelsCompareWholeAndByteForByte) {
    struct Case {
        std::string_view label;
        std::string want_game_list;  // require_window with the game-or-chat list
        std::string want_chat;
        std::string want_pet_or_chat;
        std::string want_login;
        std::string want_onboarding;
    };
    const std::string refused = "error: 这个窗口不能调用。";
    const std::string chat_only = "error: 只有聊天窗口可以调用。";
    const std::string pet_chat = "error: 只有角色窗口和聊天窗口可以调用。";
    const std::string login = "error: 请从登录窗口登录。";
    const std::string onboarding = "error: 只有 onboarding 窗口可以调用。";
    const Case cases[] = {
        {"game", "ok", chat_only, pet_chat, login, onboarding},
        {"chat", "ok", "ok", "ok", login, onboarding},
        {"pet", refused, chat_only, "ok", login, onboarding},
        {"login", refused, chat_only, pet_chat, "ok", onboarding},
        {"onboarding", refused, chat_only, pet_chat, login, "ok"},
        {"Game", refused, chat_only, pet_chat, login, onboarding},
        {"game ", refused, chat_only, pet_chat, login, onboarding},
        {"gam", refused, chat_only, pet_chat, login, onboarding},
        {"", refused, chat_only, pet_chat, login, onboarding},
        {"pin-1", refused, chat_only, pet_chat, login, onboarding},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(show(require_window(c.label, kGameChat)), c.want_game_list);
        EXPECT_EQ(show(require_chat_window(c.label)), c.want_chat);
        EXPECT_EQ(show(require_pet_or_chat_window(c.label)), c.want_pet_or_chat);
        EXPECT_EQ(show(require_login_window(c.label)), c.want_login);
        EXPECT_EQ(show(require_onboarding_window(c.label)), c.want_onboarding);
    }
}

TEST(WindowGuards, NumberedLabelsGiveTheirNumber) {
    struct Case {
        std::string_view label;
        std::string want_pin;
        std::string want_capture;
    };
    const std::string no_pin = "error: 只有贴图窗口能这样调用。";
    const std::string no_capture = "error: 只有截图窗口能这样调用。";
    const Case cases[] = {
        {"pin-12", "ok: 12", no_capture},
        {"pin-007", "ok: 7", no_capture},
        {"pin-+5", "ok: 5", no_capture},
        {"pin-0", "ok: 0", no_capture},
        {"pin-18446744073709551615", "ok: 18446744073709551615", no_capture},
        {"pin-18446744073709551616", no_pin, no_capture},
        {"pin-", no_pin, no_capture},
        {"pin-+", no_pin, no_capture},
        {"pin-a", no_pin, no_capture},
        {"pin--3", no_pin, no_capture},
        {"pin-3 ", no_pin, no_capture},
        {"Pin-3", no_pin, no_capture},
        {"capture-7", no_pin, "ok: 7"},
        {"capture-", no_pin, no_capture},
        {"capture-x", no_pin, no_capture},
        {"capture-+2", no_pin, "ok: 2"},
        {"capture-18446744073709551615", no_pin, "ok: 18446744073709551615"},
        {"capture-18446744073709551616", no_pin, no_capture},
        {"capture--1", no_pin, no_capture},
        {"capture-1a", no_pin, no_capture},
        {"capture-+", no_pin, no_capture},
        {"Capture-1", no_pin, no_capture},
        {"pet", no_pin, no_capture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(show_number(require_pin_window(c.label)), c.want_pin);
        EXPECT_EQ(show_number(require_capture_window(c.label)), c.want_capture);
    }
}

TEST(WindowGuards, VoiceNeedsTheChatWindowAndARequestIdOf32HexDigits) {
    const std::string id32 = "0123456789abcdefABCDEF0123456789";
    struct Case {
        std::string_view label;
        std::string request_id;
        std::string want;
    };
    const Case cases[] = {
        {"chat", id32, "ok"},
        {"chat", id32.substr(0, 31), "error: 录音请求无效。"},
        {"chat", id32 + "0", "error: 录音请求无效。"},
        {"chat", "g" + id32.substr(1), "error: 录音请求无效。"},
        {"pet", id32, "error: 请从聊天窗口使用语音输入。"},
        {"pet", "bad", "error: 请从聊天窗口使用语音输入。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.request_id);
        EXPECT_EQ(show(require_chat_window_voice(c.label, c.request_id)), c.want);
    }
}

TEST(WindowGuards, AppWindowsAreTheFixedLabelsAndNumberedPrefixes) {
    struct Case {
        std::string_view label;
        bool want;
    };
    const Case cases[] = {
        {"pet", true},          {"login", true},      {"game", true},     {"onboarding", true},
        {"film", true},         {"chat", true},       {"update", true},   {"capture-3", true},
        {"pin-3", true},        {"entrance-4", true}, {"pin-", true},     {"settings", false},
        {"Pet", false},         {"", false},          {"pin3", false},    {"entrance", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(is_app_window(c.label), c.want);
    }
}

}  // namespace
}  // namespace tulv::commands::window_guards
