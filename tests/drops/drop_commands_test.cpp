#include "drops/commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/contexts.h"
#include "drops/context.h"
#include "drops/drop_send.h"
#include "drops/drops.h"
#include "drops/file_drags.h"
#include "drops/preview.h"
#include "support/command_fixture.h"

namespace tulv::drops {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tulv::testing::Commands;

std::string body(const json& value) { return value.dump(); }

bool called(const Commands& c, std::string_view line) {
    return std::ranges::find(c.f.shell.calls, line) != c.f.shell.calls.end();
}

TEST(ReceivedFile, MatchesPartByPartAndKeepsTheCallersSpelling) {
    Drops drops;
    drops.remember_received("/home/ana/Downloads/photo.png");
    struct Case {
        std::string_view path;
        std::string want;
    };
    const Case cases[] = {
        {"/home/ana/Downloads/photo.png", "ok: /home/ana/Downloads/photo.png"},
        {"//home/ana//Downloads/./photo.png", "ok: //home/ana//Downloads/./photo.png"},
        {"/home/ana/Downloads/photo.png/", "ok: /home/ana/Downloads/photo.png/"},
        {"/home/ana/Downloads/Photo.png", "error: 这个文件不是刚收到的。"},
        {"home/ana/Downloads/photo.png", "error: 这个文件不是刚收到的。"},
        {"/home/ana/Downloads/x/../photo.png", "error: 这个文件不是刚收到的。"},
        {"\\home\\ana\\Downloads\\photo.png", "error: 这个文件不是刚收到的。"},
        {"", "error: 这个文件不是刚收到的。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(tulv::testing::show(drops.require_received_file(c.path)), c.want);
    }
}

TEST(ReceivedFile, AFileOutOfTheLast64IsNoLongerReceived) {
    Commands c;
    auto& drops = c.f.app->drops();
    drops.remember_received("/d/first.txt");
    for (int i = 0; i < 63; ++i) drops.remember_received("/d/" + std::to_string(i));
    EXPECT_EQ(c.invoke("pet", "open_drop", body({{"path", "/d/first.txt"}})), "ok: null");
    drops.remember_received("/d/64th");
    EXPECT_EQ(c.invoke("pet", "open_drop", body({{"path", "/d/first.txt"}})), "error: 这个文件不是刚收到的。");
    EXPECT_EQ(c.invoke("pet", "reveal_drop", body({{"path", "/d/first.txt"}})), "error: 这个文件不是刚收到的。");
}

TEST(DropCommands, OpenRevealAndNotifyAnswerForTheirWindowsAndFailures) {
    struct Case {
        std::string label;
        std::string command;
        json args;
        std::string fails;  // the shell operation told to fail, if any
        std::string want;
        std::string call;  // the shell call expected, if any
    };
    const std::string got = "/home/ana/Downloads/a.txt";
    const Case cases[] = {
        {"pet", "open_drop", {{"path", got}}, "", "ok: null", "open_file " + got},
        {"pet", "open_drop", {{"path", "/home/ana/Downloads/./a.txt"}}, "", "ok: null",
         "open_file /home/ana/Downloads/./a.txt"},
        {"pet", "open_drop", {{"path", got}}, "open_file", "error: 无法打开这个文件。", ""},
        {"pet", "open_drop", {{"path", "/etc/passwd"}}, "", "error: 这个文件不是刚收到的。", ""},
        {"game", "open_drop", {{"path", got}}, "", "error: 这个窗口不能调用。", ""},
        {"pet", "open_drop", {{"file", got}}, "", "", ""},
        {"pet", "reveal_drop", {{"path", got}}, "", "ok: null", "reveal_file " + got},
        {"pet", "reveal_drop", {{"path", got}}, "reveal_file", "error: 无法在文件夹中显示这个文件。", ""},
        {"chat", "reveal_drop", {{"path", got}}, "", "error: 这个窗口不能调用。", ""},
        {"pet", "notify_drop", {{"title", "a.txt"}, {"body", "来自书房"}}, "", "ok: null", "notify a.txt"},
        {"pet", "notify_drop", {{"title", "a.txt"}, {"body", "来自书房"}}, "notify", "error: 通知服务不可用", ""},
        {"chat", "notify_drop", {{"title", "a.txt"}, {"body", ""}}, "", "error: 这个窗口不能调用。", ""},
        {"chat", "cancel_drop", {{"id", "x"}}, "", "error: 这个窗口不能调用。", ""},
        {"pet", "cancel_drop", {{"id", "not-running"}}, "", "ok: null", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.command + " " + row.label + " " + row.args.dump());
        Commands c;
        c.f.app->drops().remember_received(got);
        if (!row.fails.empty()) c.f.shell.fail_next(row.fails, "通知服务不可用");
        const auto answer = c.invoke(row.label, row.command, body(row.args));
        if (row.want.empty()) {
            // A missing argument: the framework's own refusal, before anything runs.
            EXPECT_TRUE(answer.starts_with("error: ")) << answer;
        } else {
            EXPECT_EQ(answer, row.want);
        }
        const bool launched = std::ranges::any_of(c.f.shell.calls, [](const std::string& line) {
            return line.starts_with("open_file") || line.starts_with("reveal_file") || line.starts_with("notify");
        });
        if (!row.call.empty()) {
            EXPECT_TRUE(called(c, row.call)) << row.call;
        } else if (row.fails.empty()) {
            // Refused before anything was started.
            EXPECT_FALSE(launched);
        }
    }
}

TEST(DropCommands, NotifyDropShowsTheTitleAndBodyAsGiven) {
    Commands c;
    EXPECT_EQ(c.invoke("pet", "notify_drop", body({{"title", "<b>a&b</b>.png"}, {"body", "从 书房 收到"}})), "ok: null");
    ASSERT_EQ(c.f.shell.notifications.size(), 1u);
    EXPECT_EQ(c.f.shell.notifications[0].title, "<b>a&b</b>.png");
    EXPECT_EQ(c.f.shell.notifications[0].body, "从 书房 收到");
}

TEST(DropCommands, CancelSetsTheRunningSendsFlagOnceAndKeepsItsEntry) {
    Commands c;
    auto flag = std::make_shared<Cancellation>();
    {
        auto guard = c.f.app->drops().lock();
        guard->transfers.emplace("send-1", flag);
    }
    EXPECT_EQ(c.invoke("game", "cancel_drop", body({{"id", "send-1"}})), "ok: null");
    EXPECT_TRUE(flag->is_raised());
    EXPECT_EQ(c.invoke("pet", "cancel_drop", body({{"id", "send-1"}})), "ok: null");
    auto guard = c.f.app->drops().lock();
    EXPECT_TRUE(guard->transfers.contains("send-1"));
}

class DropPreview : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto* name : {"a.png", "B.PNG", "c.HEIC", "d.txt", "e.webp"})
            tulv::testing::write_file(dir.path() / name, "x");
        fs::create_directory(dir.path() / "folder.png");
        fs::create_symlink(dir.path() / "a.png", dir.path() / "link.jpg");
        fs::create_symlink(dir.path() / "gone.png", dir.path() / "dangling.png");
    }
    std::string at(std::string_view name) const { return (dir.path() / name).string(); }

    tulv::testing::TempDir dir;
    Commands c;
};

TEST_F(DropPreview, AdmitsHandedOverPicturesAsWrittenAndNothingElse) {
    const std::vector<std::string> given = {
        at("a.png"),         at("B.PNG"),        at("c.HEIC"),       at("d.txt"),
        at("folder.png"),    at("missing.png"),  at("link.jpg"),     at("dangling.png"),
        "a.png",             at("e.webp"),       at("a.png"),        dir.path().string() + "//./a.png",
    };
    auto handed = given;
    handed.pop_back();  // the last spelling of a.png was never handed over
    handed.erase(handed.begin() + 9);  // nor e.webp
    c.f.app->drops().hand_over(handed);
    const auto answer = c.invoke("chat", "drop_preview", body({{"paths", given}}));
    const json want = {at("a.png"), at("B.PNG"), at("c.HEIC"), at("link.jpg"), at("a.png")};
    EXPECT_EQ(answer, "ok: " + want.dump());
    EXPECT_EQ(c.f.shell.asset_files, want.get<std::vector<std::string>>());
    EXPECT_EQ(c.invoke("pet", "drop_preview", body({{"paths", given}})), "error: 这个窗口不能调用。");
}

TEST_F(DropPreview, LooksAtTheFirst30EntriesOnly) {
    std::vector<std::string> given(31, at("a.png"));
    given[30] = at("B.PNG");
    c.f.app->drops().hand_over(given);
    const auto answer = json::parse(c.invoke("chat", "drop_preview", body({{"paths", given}})).substr(4));
    EXPECT_EQ(answer.size(), 30u);
    EXPECT_EQ(std::ranges::count(answer, json(at("B.PNG"))), 0);
}

TEST(PickDropFiles, AnswersTheChosenPathsAndHandsThemOver) {
    struct Case {
        os::FileChoice chosen;
        std::string want;
    };
    const Case cases[] = {
        {std::vector<std::string>{"/home/ana/a.txt", "/home/ana/b c.png"},
         R"(ok: ["/home/ana/a.txt","/home/ana/b c.png"])"},
        {std::nullopt, "ok: []"},
        {std::vector<std::string>{"/home/ana/bad\xff.txt"}, "ok: [\"/home/ana/bad\xEF\xBF\xBD.txt\"]"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.want);
        Commands c;
        c.f.shell.file_answer = row.chosen;
        EXPECT_EQ(c.answer_with_loop("game", "pick_drop_files"), row.want);
        EXPECT_TRUE(called(c, "ask_file game"));
        ASSERT_EQ(c.f.shell.file_dialogs.size(), 1u);
        EXPECT_EQ(c.f.shell.file_dialogs[0].kind, os::FileDialogKind::open_many);
        EXPECT_TRUE(c.f.shell.file_dialogs[0].filters.empty());
        const auto answered = json::parse(row.want.substr(4)).get<std::vector<std::string>>();
        EXPECT_TRUE(c.f.app->drops().check_handed_over(answered));
    }
}

TEST(PickDropFiles, OtherWindowsAreRefusedBeforeAnyDialogAndAFailedDialogSaysWhy) {
    Commands c;
    EXPECT_EQ(c.answer("pet", "pick_drop_files"), "error: 这个窗口不能调用。");
    EXPECT_FALSE(called(c, "ask_file pet"));
    c.f.shell.fail_next("ask_file", "找不到窗口 game。");
    EXPECT_EQ(c.answer_with_loop("game", "pick_drop_files"), "error: 找不到窗口 game。");
}

TEST(FileDrags, OnlyADropHandsPathsOverAndEveryStepReachesItsWindow) {
    Commands c;
    auto& drops = c.f.app->drops();
    install_file_drags(*c.f.app->contexts().drops);
    const std::vector<std::string> paths = {"/home/ana/a.txt", "/home/ana/folder"};
    using K = shell::FileDragKind;
    c.f.shell.play_file_drag({K::enter, "pet", paths, {10, 20}});
    c.f.shell.play_file_drag({K::over, "pet", {}, {12, 22}});
    EXPECT_FALSE(drops.check_handed_over({paths[0]}));
    c.f.shell.play_file_drag({K::leave, "pet", {}, {}});
    EXPECT_FALSE(drops.check_handed_over({paths[0]}));
    c.f.shell.play_file_drag({K::drop, "chat", paths, {30, 40}});
    EXPECT_TRUE(drops.check_handed_over(paths));

    std::vector<std::string> seen;
    for (const auto& e : c.f.shell.emitted) seen.push_back(e.target.value_or("*") + " " + e.event + " " + e.payload);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        R"(pet file-drag {"paths":["/home/ana/a.txt","/home/ana/folder"],"position":{"x":10,"y":20},"type":"enter"})",
                        R"(pet file-drag {"paths":[],"position":{"x":12,"y":22},"type":"over"})",
                        R"(pet file-drag {"paths":[],"position":{"x":0,"y":0},"type":"leave"})",
                        R"(chat file-drag {"paths":["/home/ana/a.txt","/home/ana/folder"],"position":{"x":30,"y":40},"type":"drop"})",
                    }));
}

}  // namespace
}  // namespace tulv::drops
