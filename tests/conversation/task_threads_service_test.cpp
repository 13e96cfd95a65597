// The task-thread commands as the game page invokes them, over real sockets
// to the development service's tasks.
#include "conversation/task_threads.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "base/ids.h"
#include "support/dev_service.h"
#include "support/recorded_analytics.h"
#include "support/tasks_app.h"

namespace tulv::testing {
namespace {

using nlohmann::json;

constexpr std::string_view kThreadCharacter = "0190a5b2c3d47abca123456789abcdef";

struct TaskThreads : SignedInWithTasks {
    app::Parts make_parts() override { return recorded.parts(); }
    void SetUp() override {
        SignedInWithTasks::SetUp();
        if (HasFatalFailure()) return;
        recorded.clear();
    }
    // The calls under the task paths, as "METHOD target".
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const auto& r : service->requests())
            if (r.path.starts_with("/api/tasks") || r.path.starts_with("/api/workspace") || r.path.ends_with("/turns") ||
                r.path.ends_with("/presented"))
                out.push_back(r.method + " " + r.target);
        return out;
    }
    std::vector<std::string> analytics() const { return recorded.events(); }
    json answer(std::string command, json args) {
        const auto said = program->invoke("game", std::move(command), std::move(args));
        EXPECT_TRUE(said.starts_with("ok ")) << said;
        return said.starts_with("ok ") ? json::parse(said.substr(3)) : json();
    }

    RecordedAnalytics recorded;
};

TEST_F(TaskThreads, ANewThreadBecomesATaskAndItsReplyIsReportedShown) {
    const json said = answer("tasks_say", {{"character", kThreadCharacter}, {"task", "new"}, {"text", "  帮我整理照片 \u3000"}});
    ASSERT_TRUE(said["task"].is_string()) << said;
    const std::string task = said["task"];
    EXPECT_TRUE(is_uuid_v7_hex(task));
    EXPECT_EQ(said["reply"]["text"], dev_task_reply("帮我整理照片"));
    // The answer keeps its keys in the record's order.
    EXPECT_EQ(program->invoke("game", "tasks_thread", {{"task", task}, {"before", nullptr}}).substr(0, 3), "ok ");

    const auto turns = conversation->turns();
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0]["input"]["text"], "帮我整理照片");
    EXPECT_EQ(turns[0]["task"], "new");
    EXPECT_EQ(turns[0]["thread"], true);
    EXPECT_EQ(turns[0]["bubbles"], false);
    EXPECT_FALSE(turns[0]["moment"].contains("foreground"));
    // The turn's id is the key it was sent with, and passes the receipt's check.
    const std::string turn = said["reply"]["turn"];
    EXPECT_EQ(conversation->turn_keys(), std::vector<std::string>{turn});
    EXPECT_EQ(program->invoke("game", "tasks_presented", {{"character", kThreadCharacter}, {"turn", turn}}), "ok null");
    EXPECT_EQ(conversation->receipts(), (std::vector<std::pair<std::string, std::string>>{{std::string(kThreadCharacter), turn}}));
    EXPECT_EQ(analytics(), std::vector<std::string>{R"(message_sent {"character":"0190a5b2c3d47abca123456789abcdef"})"});

    // The thread holds both lines; the list shows the new task.
    const auto thread = tasks->thread(task);
    ASSERT_EQ(thread.size(), 2u);
    EXPECT_EQ(thread[0]["kind"], "said");
    EXPECT_EQ(thread[1]["kind"], "reply");
    const json list = answer("tasks_list", {{"character", kThreadCharacter}});
    ASSERT_EQ(list["tasks"].size(), 1u);
    EXPECT_EQ(list["tasks"][0]["id"], task);
}

TEST_F(TaskThreads, ATurnWithoutTaskOrReplyAnswersNulls) {
    const std::string task = tasks->add_task(std::string(kDevLoneAccount), std::string(kThreadCharacter), {.title = "写信"});
    conversation->queue_turn(DevTurnStream().done().answer());
    EXPECT_EQ(program->invoke("game", "tasks_say", {{"character", kThreadCharacter}, {"task", task}, {"text", "好"}}),
              R"(ok {"task":null,"reply":null})");
    EXPECT_EQ(conversation->turns().at(0)["task"], task);
    // A failed turn gives the stream's text and counts no message.
    conversation->queue_turn(DevTurnStream().error("busy").answer());
    const auto failed = program->invoke("game", "tasks_say", {{"character", kThreadCharacter}, {"task", task}, {"text", "再来"}});
    EXPECT_EQ(failed, "error 这一轮没回应上（busy）。");
    EXPECT_EQ(analytics().size(), 1u);
}

TEST_F(TaskThreads, AServiceRefusalOfTheTurnIsAnsweredWithItsCode) {
    struct Case {
        std::string name;
        DevReply refusal;
        std::string answer;
    };
    const Case cases[] = {
        {"unknown character", DevReply::error(404, "unknown_character"), "error unknown_character"},
        {"already met", DevReply::error(409, "already_met"), "error already_met"},
        {"another code", DevReply::error(409, "busy"), "error 网关没接这一轮（HTTP 409，busy）。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        conversation->queue_turn(c.refusal);
        EXPECT_EQ(program->invoke("game", "tasks_say", {{"character", kThreadCharacter}, {"task", "new"}, {"text", "好"}}),
                  c.answer);
    }
    EXPECT_TRUE(analytics().empty());
}

TEST_F(TaskThreads, PagesTheThreadMarksItSeenAndStopsItsRun) {
    const std::string run = new_uuid_v7_hex();
    const std::string task = tasks->add_task(std::string(kDevLoneAccount),
        std::string(kThreadCharacter), {.title = "整理照片", .group = "working", .unread = true, .run = run, .entries = 25});
    const json newest = answer("tasks_thread", {{"task", task}});
    EXPECT_EQ(newest["task"]["id"], task);
    EXPECT_EQ(newest["task"]["run"], json({{"id", run}, {"status", "running"}, {"step", ""}}));
    EXPECT_EQ(newest["more"], true);
    ASSERT_EQ(newest["entries"].size(), kDevThreadPage);
    const json older = answer("tasks_thread", {{"task", task}, {"before", newest["entries"][0]["at"]}});
    EXPECT_EQ(older["more"], false);
    EXPECT_EQ(older["entries"].size(), 5u);

    EXPECT_EQ(program->invoke("game", "tasks_seen", {{"task", task}}), "ok null");
    EXPECT_EQ(tasks->task(task)["unread"], false);
    EXPECT_EQ(program->invoke("game", "tasks_stop", {{"run", run}}), "ok null");
    EXPECT_EQ(tasks->stopped(), std::vector<std::string>{run});
    EXPECT_EQ(tasks->task(task)["run"]["status"], "stopped");
    // A run nobody has: the service's refusal is the answer.
    EXPECT_EQ(program->invoke("game", "tasks_stop", {{"run", task}}), "error unknown_run");

    const auto sent = calls();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0], "GET /api/tasks/" + task + "/thread");
    EXPECT_TRUE(sent[1].starts_with("GET /api/tasks/" + task + "/thread?before=")) << sent[1];
    EXPECT_EQ(sent[1].size() - sent[1].find('.'), 4u) << sent[1];
    EXPECT_EQ(sent[2], "POST /api/tasks/" + task + "/seen");
    EXPECT_EQ(sent[3], "POST /api/workspace/runs/" + run + "/stop");
}

TEST_F(TaskThreads, ChecksComeInOrderAndNothingBadIsSent) {
    const std::string id(kThreadCharacter);
    const std::string long_text(2001, 'x');
    struct Case {
        std::string window, command;
        json args;
        std::string answer;
    };
    const Case cases[] = {
        {"chat", "tasks_list", {{"character", "x"}}, "error 这个窗口不能调用。"},
        {"pet", "tasks_say", {{"character", id}, {"task", "new"}, {"text", ""}}, "error 这个窗口不能调用。"},
        {"pet", "tasks_stop", {{"run", ""}}, "error 这个窗口不能调用。"},
        {"chat", "tasks_presented", {{"character", id}, {"turn", id}}, "error 这个窗口不能调用。"},
        {"game", "tasks_list", {{"character", "0190A5B2C3D47ABCA123456789ABCDEF"}}, "error 人物 ID 无效。"},
        {"game", "tasks_list", {{"character", "0190a5b2-c3d4-7abc-a123-456789abcdef"}}, "error 人物 ID 无效。"},
        {"game", "tasks_list", {{"character", "0190a5b2c3d44abca123456789abcdef"}}, "error 人物 ID 无效。"},
        {"game", "tasks_list", {{"character", "0190a5b2c3d47abcc123456789abcdef"}}, "error 人物 ID 无效。"},
        {"game", "tasks_thread", {{"task", id}, {"before", -1}}, "error 对话的翻页位置无效。"},
        {"game", "tasks_seen", {{"task", "new"}}, "error 任务 ID 无效。"},
        {"game", "tasks_stop", {{"run", ""}}, "error 运行 ID 无效。"},
        {"game", "tasks_say", {{"character", "x"}, {"task", "NEW"}, {"text", ""}}, "error 人物 ID 无效。"},
        {"game", "tasks_say", {{"character", id}, {"task", "NEW"}, {"text", "hi"}}, "error 任务 ID 无效。"},
        {"game", "tasks_say", {{"character", id}, {"task", "new"}, {"text", " \n "}}, "error 消息为空。"},
        {"game", "tasks_say", {{"character", id}, {"task", id}, {"text", long_text}},
         "error 消息太长，请精简到 2000 字以内。"},
        {"game", "tasks_presented", {{"character", id}, {"turn", "turn-1"}}, "error 轮次 ID 无效。"},
    };
    for (const auto& c : cases) EXPECT_EQ(program->invoke(c.window, c.command, c.args), c.answer) << c.command << c.args;
    EXPECT_EQ(calls(), std::vector<std::string>{});
    EXPECT_TRUE(analytics().empty());
}

}  // namespace
}  // namespace tulv::testing
