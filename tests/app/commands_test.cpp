#include "app/commands.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <stdexcept>

#include "core/state.h"
#include "support/command_fixture.h"

namespace tulv::app {
namespace {

using nlohmann::json;
using tulv::testing::Commands;

TEST(GetSnapshot, AnswersTheStateAsPublishedAndRefusesABrokenLock) {
    Commands c;
    ASSERT_TRUE(core::change_state(c.f.app->core(), [](core::AppSnapshot& s) { s.chatOpen = true; }));
    const auto first = c.invoke("capture-3", "get_snapshot");
    EXPECT_EQ(first, c.invoke("pet", "get_snapshot"));
    ASSERT_TRUE(first.starts_with("ok: ")) << first;
    const auto value = json::parse(first.substr(4));
    EXPECT_EQ(value["revision"], 1);
    EXPECT_EQ(value["chatOpen"], true);
    EXPECT_EQ(value, json::parse(core::serialize_app_snapshot(*c.f.app->core().state.lock().value())));

    try {
        auto held = c.f.app->core().state.lock().value();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(c.invoke("pet", "get_snapshot"), "error: 读取状态失败。");
}

TEST(OpenWebsite, OpensThePageInTheDefaultBrowserFromItsFourWindowsOnly) {
    const struct {
        std::string label;
        std::string body;
        std::string answer;
        std::string opened;  // empty: nothing opened
    } table[] = {
        {"login", R"({"page":null})", "ok: null", "open_external https://tulv.app"},
        {"game", "{}", "ok: null", "open_external https://tulv.app"},
        {"pet", R"({"page":"terms"})", "ok: null", "open_external https://tulv.app/terms.html"},
        {"update", R"({"page":"privacy"})", "ok: null", "open_external https://tulv.app/privacy.html"},
        {"game", R"({"page":"Terms"})", "error: 未知的官网页面。", ""},
        {"game", R"({"page":"../x"})", "error: 未知的官网页面。", ""},
        {"chat", R"({"page":"terms"})", "error: 这个窗口不能调用。", ""},
    };
    for (const auto& row : table) {
        Commands c;
        EXPECT_EQ(c.invoke(row.label, "open_website", row.body), row.answer) << row.label << " " << row.body;
        const auto& calls = c.f.shell.calls;
        const bool opened = std::ranges::find(calls, row.opened) != calls.end();
        EXPECT_EQ(opened, !row.opened.empty()) << row.label << " " << row.body;
    }
}

TEST(OpenWebsite, SaysSoWhenTheBrowserCannotStart) {
    Commands c;
    c.f.shell.fail_next("open_external", "no handler for https");
    EXPECT_EQ(c.invoke("login", "open_website", R"({"page":"terms"})"), "error: 无法打开系统默认浏览器。");
}

TEST(OpenDiscord, OpensTheInviteFromTheGameWindowOnly) {
    const struct {
        std::string label;
        std::string failure;  // the launcher's, empty: it starts
        std::string answer;
        bool opened;
    } table[] = {
        {"game", "", "ok: null", true},
        {"pet", "", "error: 这个窗口不能调用。", false},
        {"chat", "", "error: 这个窗口不能调用。", false},
        {"game", "no handler for https", "error: 无法打开系统默认浏览器。", true},
    };
    for (const auto& row : table) {
        Commands c;
        if (!row.failure.empty()) c.f.shell.fail_next("open_external", row.failure);
        EXPECT_EQ(c.invoke(row.label, "open_discord"), row.answer) << row.label;
        const auto& calls = c.f.shell.calls;
        EXPECT_EQ(std::ranges::count(calls, "open_external https://discord.gg/tulv"), row.opened ? 1 : 0) << row.label;
    }
}

TEST(CopyText, PutsTheTextFromAnyWindowAndPassesTheClipboardsFailure) {
    const struct {
        std::string label;
        std::string body;
        std::string failure;
        std::string answer;
        std::string placed;  // empty: nothing placed
    } table[] = {
        {"capture-2", R"({"text":"AB12 CD34"})", "", "ok: null", "put_clipboard_text AB12 CD34"},
        {"pet", R"({"text":""})", "", "ok: null", "put_clipboard_text "},
        {"game", R"({"text":"x"})", "无法写入剪贴板：没有可用的显示", "error: 无法写入剪贴板：没有可用的显示",
         "put_clipboard_text x"},
        // Refused before the clipboard: the answer begins with the argument error.
        {"game", R"({"text":7})", "", "error: invalid args `text` for command `copy_text`", ""},
        {"game", "{}", "", "error: invalid args `text` for command `copy_text`", ""},
    };
    for (const auto& row : table) {
        Commands c;
        if (!row.failure.empty()) c.f.shell.fail_next("put_clipboard_text", row.failure);
        const auto answer = c.invoke(row.label, "copy_text", row.body);
        if (row.placed.empty()) {
            EXPECT_TRUE(answer.starts_with(row.answer)) << row.body << " " << answer;
        } else {
            EXPECT_EQ(answer, row.answer) << row.body;
        }
        const auto& calls = c.f.shell.calls;
        const auto placed = std::ranges::count_if(calls, [](const std::string& line) {
            return line.starts_with("put_clipboard_text");
        });
        EXPECT_EQ(placed, row.placed.empty() ? 0 : 1) << row.body;
        if (!row.placed.empty()) {
            EXPECT_EQ(std::ranges::count(calls, row.placed), 1) << row.body;
        }
    }
}

}  // namespace
}  // namespace tulv::app
