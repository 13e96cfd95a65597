#include "commands/router.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/command_table.h"
#include "shell/config.h"
#include "shell/bridge.h"
#include "support/app_fixture.h"
#include "support/command_fixture.h"
#include "support/fake_command_calls.h"

namespace tulv::commands {
namespace {

using nlohmann::json;
using shell::BodyKind;

std::string show(const InvokeResult& r) { return r ? "ok: " + r->dump() : "error: " + r.error(); }
using tulv::testing::show;

Result<json> echo(const Call& call, std::string text, std::optional<std::uint32_t> count) {
    return json{{"count", count ? json(*count) : json(nullptr)}, {"label", call.label}, {"text", text}};
}

Result<> nothing(const Call&) { return {}; }

Result<> refuses(const Call&) { return fail("出错了。"); }

Result<json> numbers(const Call&, double x, std::uint8_t level) { return json{{"level", level}, {"x", x}}; }

Result<json> any_value(const Call&, json value, JsonObject object) { return json{{"object", *object}, {"value", value}}; }

// Takes the payload as it came and checks it after the window rule, as the
// image commands do.
Result<json> image(const Call& call, RawBody body) {
    TRY(window_guards::require_capture_window(call.label));
    if (body.kind != BodyKind::bytes) return fail("截图图片无效。");
    return json(body.bytes.size());
}

Task<Result<json>> later(Call call, std::string text) {
    std::ostringstream thread;
    thread << std::this_thread::get_id();
    co_return json{{"label", call.label}, {"text", text}, {"thread", thread.str()}};
}

// clang-format off
constexpr CommandSpec kTable[] = {
    in_place<&echo, Arg<"text", std::string>, Arg<"count", std::optional<std::uint32_t>>>(
        "echo", Gate::update_list, windows(window_guards::kPetChat)),
    in_place<&nothing>("nothing", Gate::update_list, any_window()),
    in_place<&refuses>("refuses", Gate::update_list, windows(window_guards::kGameOnly, "请在设置窗口。")),
    in_place<&numbers, Arg<"x", double>, Arg<"level", std::uint8_t>>("numbers", Gate::update_list, any_window()),
    in_place<&any_value, Arg<"value", json>, Arg<"object", JsonObject>>("any_value", Gate::update_list, any_window()),
    in_place<&image, Arg<"body", RawBody>>("image", Gate::update_list, own_window_check()),
    as_task<&later, Arg<"text", std::string>>("later", Gate::update_list, windows(window_guards::kGameOnly)),
    in_place<&nothing>("signed_only", Gate::signed_in_only, any_window()),
};
// clang-format on

struct RouterTest : ::testing::Test {
    RouterTest() : router(kTable, services(), spawner(*f.app)) {}

    static Spawn spawner(app::App& app) {
        return [&app](Task<void> task, std::string name) { return app.spawn(std::move(task), std::move(name)); };
    }

    static CommandServices services() { return tulv::testing::gated_services(); }

    // Invokes and waits (at most five seconds) for the one answer.
    std::string call(std::string label, std::string command, std::string body = "{}",
                     BodyKind kind = BodyKind::json) {
        auto answered = std::make_shared<std::promise<InvokeResult>>();
        auto count = std::make_shared<std::atomic<int>>(0);
        router.invoke(shell::InvokeRequest{std::move(label), std::move(command), kind, std::move(body)},
                      [answered, count](InvokeResult r) {
                          if (count->fetch_add(1) == 0) answered->set_value(std::move(r));
                      });
        auto future = answered->get_future();
        if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return "no answer";
        auto result = show(future.get());
        EXPECT_EQ(count->load(), 1);
        return result;
    }

    tulv::testing::AppFixture f;
    CommandRouter router;
};

TEST_F(RouterTest, ReadsArgumentsThenChecksTheWindowThenRuns) {
    struct Case {
        std::string label;
        std::string command;
        std::string body;
        std::string want;
    };
    const Case cases[] = {
        {"pet", "echo", R"({"text":"hi","count":3,"extra":[1]})", R"(ok: {"count":3,"label":"pet","text":"hi"})"},
        {"chat", "echo", R"({"text":"hi","count":null})", R"(ok: {"count":null,"label":"chat","text":"hi"})"},
        {"chat", "echo", R"({"text":"hi"})", R"(ok: {"count":null,"label":"chat","text":"hi"})"},
        {"game", "echo", R"({"text":"hi"})", "error: 这个窗口不能调用。"},
        // An argument error wins over the window refusal.
        {"game", "echo", R"({})",
         "error: invalid args `text` for command `echo`: command echo missing required key text"},
        {"game", "echo", R"({"text":1})",
         "error: invalid args `text` for command `echo`: invalid type: integer `1`, expected a string"},
        {"pet", "echo", R"({"text":"hi","count":3.0})",
         "error: invalid args `count` for command `echo`: invalid type: floating point `3.0`, expected u32"},
        {"pet", "echo", R"({"text":"hi","count":-1})",
         "error: invalid args `count` for command `echo`: invalid value: integer `-1`, expected u32"},
        {"pet", "echo", "", "error: invalid args `text` for command `echo`: command echo missing required key text"},
        {"pet", "echo", "[1]", "error: invalid args `text` for command `echo`: the IPC payload is not a JSON object"},
        {"pet", "echo", R"({"text":"a","text":"b"})",
         "error: invalid args `text` for command `echo`: the IPC payload is not valid JSON: duplicate key \"text\""},
        {"pet", "nothing", "", "ok: null"},
        {"pet", "nothing", "not json", "ok: null"},
        {"pet", "refuses", "{}", "error: 请在设置窗口。"},
        {"game", "refuses", "{}", "error: 出错了。"},
        {"pet", "numbers", R"({"x":3,"level":255})", R"(ok: {"level":255,"x":3.0})"},
        {"pet", "numbers", R"({"x":2.5,"level":0})", R"(ok: {"level":0,"x":2.5})"},
        {"pet", "numbers", R"({"x":1,"level":256})",
         "error: invalid args `level` for command `numbers`: invalid value: integer `256`, expected u8"},
        {"pet", "numbers", R"({"x":1,"level":2.5})",
         "error: invalid args `level` for command `numbers`: invalid type: floating point `2.5`, expected u8"},
        {"pet", "numbers", R"({"x":"1","level":2})",
         "error: invalid args `x` for command `numbers`: invalid type: string \"1\", expected f64"},
        {"pet", "any_value", R"({"value":null,"object":{}})", R"(ok: {"object":{},"value":null})"},
        {"pet", "any_value", R"({"object":{}})",
         "error: invalid args `value` for command `any_value`: command any_value missing required key value"},
        {"pet", "any_value", R"({"value":1,"object":null})",
         "error: invalid args `object` for command `any_value`: invalid type: null, expected a map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label + " " + c.command + " " + c.body);
        EXPECT_EQ(call(c.label, c.command, c.body), c.want);
    }
}

TEST_F(RouterTest, RawBytesOnlyWhereACommandTakesThem) {
    struct Case {
        std::string label;
        std::string command;
        std::string body;
        BodyKind kind;
        std::string want;
    };
    const Case cases[] = {
        {"capture-7", "image", std::string("\x89PNG\0\1", 6), BodyKind::bytes, "ok: 6"},
        {"capture-7", "image", "{}", BodyKind::json, "error: 截图图片无效。"},
        {"pin-7", "image", "abc", BodyKind::bytes, "error: 只有截图窗口能这样调用。"},
        {"pet", "echo", "abc", BodyKind::bytes,
         "error: invalid args `text` for command `echo`: command echo expected a value for key text but the IPC "
         "call used a bytes payload"},
        {"pet", "nothing", "abc", BodyKind::bytes, "ok: null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label + " " + c.command);
        EXPECT_EQ(call(c.label, c.command, c.body, c.kind), c.want);
    }
}

TEST_F(RouterTest, OnlyExactNamesDispatch) {
    for (std::string name : {"Echo", "echo ", "ech", " echo", "echo\n"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call("pet", name, R"({"text":"x"})"), "error: Command " + name + " not found");
    }
}

TEST_F(RouterTest, RouteReportsUnknownNamesWithoutAnswering) {
    int answers = 0;
    shell::InvokeReply reply = [&](InvokeResult) { ++answers; };
    shell::InvokeRequest unknown{"pet", "missing", BodyKind::json, "{}"};
    EXPECT_FALSE(router.route(unknown, reply));
    EXPECT_EQ(answers, 0);
    shell::InvokeRequest known{"pet", "nothing", BodyKind::json, "{}"};
    EXPECT_TRUE(router.route(known, reply));
    EXPECT_EQ(answers, 1);
}

TEST_F(RouterTest, InPlaceAnswersBeforeReturningAndTasksAnswerLater) {
    // In place: the fake shell sees the answer synchronously.
    f.shell.set_invoke_handler(
        [this](shell::InvokeRequest request, shell::InvokeReply reply) { router.invoke(std::move(request), std::move(reply)); });
    auto in_place = f.shell.invoke("pet", "nothing");
    ASSERT_TRUE(in_place.has_value());
    EXPECT_EQ(show(*in_place), "ok: null");

    // A task runs on a runtime thread; its window rule and arguments are
    // applied there, after the router has returned.
    std::ostringstream main_thread;
    main_thread << std::this_thread::get_id();
    const auto answer = call("game", "later", R"({"text":"hi"})");
    ASSERT_TRUE(answer.starts_with("ok: ")) << answer;
    const auto value = json::parse(answer.substr(4));
    EXPECT_EQ(value["label"], "game");
    EXPECT_EQ(value["text"], "hi");
    EXPECT_NE(value["thread"], main_thread.str());
    EXPECT_EQ(call("pet", "later", R"({"text":"hi"})"), "error: 这个窗口不能调用。");
    EXPECT_EQ(call("pet", "later", R"({})"),
              "error: invalid args `text` for command `later`: command later missing required key text");
}

TEST_F(RouterTest, TheGateAnswersBeforeTheRouter) {
    CommandServices signed_out;
    CommandRouter gated(kTable, signed_out, spawner(*f.app));
    std::optional<InvokeResult> answer;
    gated.invoke({"pet", "signed_only", BodyKind::json, "{}"}, [&](InvokeResult r) { answer = std::move(r); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(show(*answer), "error: 请先登录后再使用 Tulv。");
    answer.reset();
    gated.invoke({"pet", "nothing", BodyKind::json, "{}"}, [&](InvokeResult r) { answer = std::move(r); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(show(*answer), "ok: null");
}

TEST(InstallCommandRouter, TheBridgeHandsEveryProgramCommandToTheGate) {
    tulv::testing::AppFixture f;
    shell::Bridge bridge(f.shell, shell::config::permission_table());
    bridge.attach();
    const auto gate = std::make_shared<tulv::testing::FakeGate>(false);
    CommandServices services;
    services.gate = gate;
    ASSERT_TRUE(app::install_command_router(*f.app, bridge, std::move(services)));

    const auto snapshot = f.shell.invoke("pet", "get_snapshot");
    ASSERT_TRUE(snapshot && *snapshot) << show(snapshot);
    // The snapshot reaches the window in its own field order.
    EXPECT_TRUE(commands::answer_text(**snapshot).starts_with(R"({"revision":0,"phase":"idle",)")) << commands::answer_text(**snapshot);
    EXPECT_EQ(show(f.shell.invoke("game", "get_player_settings")), "error: 请先登录后再使用 Tulv。");
    EXPECT_EQ(show(f.shell.invoke("pet", "no_such_command")), "error: 请先登录后再使用 Tulv。");
    gate->signed_in = true;
    EXPECT_TRUE(show(f.shell.invoke("game", "get_player_settings")).starts_with("ok: {"));
    EXPECT_EQ(show(f.shell.invoke("pet", "no_such_command")), "error: Command no_such_command not found");
}

}  // namespace
}  // namespace tulv::commands
