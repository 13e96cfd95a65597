#include "game/subscription.h"

#include <gtest/gtest.h>

#include "game/snapshot.h"
#include "game_rig.h"

namespace tulv::game {
namespace {

using nlohmann::json;
using testing::connect_failure;
using testing::FakeReply;
using test::GameRig;
using test::json_reply;
using test::kAccount;
using test::kCharacter;
using test::kSilence;
using test::scripted;
using test::snapshot;
using test::stream_reply;

std::vector<std::string> connection_errors(const GameRig& rig) {
    std::vector<std::string> out;
    for (const auto& e : rig.emitted("game-connection")) {
        const auto& error = e.payload.value("error", json(nullptr));
        out.push_back(std::string(e.payload["connected"] ? "open" : "closed") +
                      (error.is_string() ? ": " + error.get<std::string>() : ""));
    }
    return out;
}

std::vector<std::string> event_urls(const GameRig& rig) {
    std::vector<std::string> out;
    for (const auto& r : rig.requests())
        if (r.url.find("/events") != std::string::npos) out.push_back(r.url.substr(r.url.find("/events")));
    return out;
}

TEST(GameSubscription, FailedAttemptsBackOffUpToFifteenSeconds) {
    GameRig rig(scripted({test::unreachable()}, {test::unreachable()}));
    ASSERT_TRUE(game_connect(rig.game(), std::string(kAccount), std::string(kCharacter)));
    ASSERT_TRUE(rig.wait_until([&] { return rig.sleeps().size() >= 6; }));
    EXPECT_EQ(rig.sleeps(), (std::vector<std::uint64_t>{1, 2, 4, 8, 15, 15}));
    const auto errors = connection_errors(rig);
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[0], "closed");  // from game_connect itself
    EXPECT_EQ(errors[1], "closed: 连接已中断，正在重连…");
    // Every report carried the session and the state request its path.
    EXPECT_EQ(rig.emitted("game-connection")[1].payload["session"], 1);
    EXPECT_EQ(rig.requests()[0].url, "http://game.test/api/companion/" + std::string(kCharacter) + "/state");
}

// Without a service configured the windows hear this environment's own
// sentence; any other failure to reach it is told as it came, whatever its
// words.
TEST(GameSubscription, AnUnreachableServiceIsToldByItsKind) {
    using net::access::AccessError;
    struct Case {
        AccessError kind;
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {AccessError::no_service, "未配置账号服务。", "closed: 尚未配置当前环境的账号服务。"},
        {AccessError::other, "未登录。", "closed: 未登录。"},
        {AccessError::other, "未配置账号服务。", "closed: 未配置账号服务。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        GameRig rig;
        rig.access = fail(c.kind, c.text);
        ASSERT_TRUE(game_connect(rig.game(), std::string(kAccount), std::string(kCharacter)));
        ASSERT_TRUE(rig.wait_until([&] { return connection_errors(rig).size() >= 2; }));
        EXPECT_EQ(connection_errors(rig)[1], c.want);
        EXPECT_TRUE(rig.requests().empty());
    }
}

TEST(GameSubscription, ADroppedOpenStreamRetriesAfterOneSecondWithoutTellingTheWindows) {
    GameRig rig(scripted({json_reply(200, snapshot(1, 1))},
                         {stream_reply({": hello\n"}), stream_reply({kSilence.data()}), json_reply(503, json::object())}));
    rig.sleep_limit = 3;
    ASSERT_TRUE(game_connect(rig.game(), std::string(kAccount), std::string(kCharacter)));
    ASSERT_TRUE(rig.wait_until([&] { return rig.sleeps().size() >= 3; }));
    // Closed after opening: 1 s; silent for 25 s after opening: 1 s; then a
    // refused subscription is news, and the next wait doubles.
    EXPECT_EQ(rig.sleeps(), (std::vector<std::uint64_t>{1, 1, 2}));
    EXPECT_EQ(connection_errors(rig),
              (std::vector<std::string>{"closed", "open", "open", "closed: 游戏进度订阅失败，正在重连…"}));
}

TEST(GameSubscription, TurnsMoveTheCursorAndResyncClearsIt) {
    const std::string turn = R"({"id":"t1","synced":"c 7&x"})";
    GameRig rig(scripted({json_reply(200, snapshot(1, 1))},
                         {stream_reply({"event: turn\ndata: " + turn + "\n\nevent: turn\ndata: {}\n\nevent: turn\ndata: no\n\n"}),
                          stream_reply({"event: resync\n\n"}), stream_reply({})}));
    rig.sleep_limit = 3;
    ASSERT_TRUE(game_connect(rig.game(), std::string(kAccount), std::string(kCharacter)));
    ASSERT_TRUE(rig.wait_until([&] { return rig.sleeps().size() >= 3; }));
    EXPECT_EQ(event_urls(rig), (std::vector<std::string>{"/events", "/events?since=c%207%26x", "/events"}));
    const auto turns = rig.emitted("chat-turn");
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].payload, (json{{"character", kCharacter}, {"turn", json::parse(turn)}}));
    EXPECT_EQ(rig.emitted("chat-resync").size(), 1u);
    ASSERT_TRUE(rig.wait_until([&] { return rig.logged("conversation").size() >= 2; }));
    std::vector<std::string> reasons;
    for (const auto& line : rig.logged("conversation")) reasons.push_back(line["data"]["reason"]);
    EXPECT_EQ(reasons, (std::vector<std::string>{"id_or_synced_missing", "not_json"}));
}

TEST(GameSubscription, AGoneCharacterIsMarkedUnavailableAndTheTaskEnds) {
    struct Case {
        std::string_view name;
        FakeReply state;
        FakeReply events;
    };
    const Case cases[] = {
        {"state request", json_reply(404, {{"error", "unknown_character"}}), stream_reply({})},
        {"unavailable event", json_reply(200, snapshot(1, 1)), stream_reply({"event: unavailable\ndata: {}\n\n"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameRig rig(scripted({c.state}, {c.events}));
        rig.mark_result = fail("无法隐藏。");
        ASSERT_TRUE(game_connect(rig.game(), std::string(kAccount), std::string(kCharacter)));
        ASSERT_TRUE(rig.wait_until([&] { return !rig.unavailable().empty(); }));
        ASSERT_TRUE(rig.wait_until([&] { return (*rig.game().sync().inner.lock())->task->is_finished(); }));
        EXPECT_EQ(rig.unavailable(), std::vector<std::string>{std::string(kCharacter)});
        EXPECT_TRUE(rig.sleeps().empty());
        ASSERT_TRUE(rig.wait_until([&] { return !rig.logged("app").empty(); }));
        const auto logged = rig.logged("app");
        EXPECT_EQ(logged.back()["event"], "character_unavailable_failed");
    }
}

TEST(GameSubscription, ProtocolErrorsEndTheAttemptAndOutreachGoesToTheGate) {
    const std::string cases[] = {
        "event: state\ndata: {\n\n",                          // state not JSON
        "event: outreach\ndata: {}\n\n",                      // outreach without id
        "event: state\ndata: {\"characterId\":\"x\"}\n\n",   // snapshot of another character
        "data: \xff\n\n",                                     // not UTF-8
    };
    for (const auto& stream : cases) {
        SCOPED_TRACE(stream);
        // The stream had opened: the attempt ends with a quick retry, and
        // what came before the bad record was handled.
        GameRig rig(scripted({json_reply(200, snapshot(1, 1))},
                             {stream_reply({"event: outreach\ndata: {\"id\":\"o1\"}\n\n" + stream, kSilence.data()})}));
        rig.sleep_limit = 1;
        ASSERT_TRUE(game_connect(rig.game(), std::string(kAccount), std::string(kCharacter)));
        ASSERT_TRUE(rig.wait_until([&] { return rig.sleeps().size() >= 1; }));
        EXPECT_EQ(rig.sleeps(), std::vector<std::uint64_t>{1});
        EXPECT_EQ(rig.outreaches(), std::vector<std::string>{"o1"});
    }
    // Not yet open when the state request itself fails: the message is news.
    GameRig refused(scripted({json_reply(500, {{"error", "busy"}})}, {stream_reply({})}));
    refused.sleep_limit = 1;
    ASSERT_TRUE(game_connect(refused.game(), std::string(kAccount), std::string(kCharacter)));
    ASSERT_TRUE(refused.wait_until([&] { return refused.sleeps().size() >= 1; }));
    EXPECT_EQ(connection_errors(refused).back(), "closed: 游戏服务返回 HTTP 500，请检查账号和角色。");
}

// A notice's sender name or holding device of another form is none; the
// notice itself still counts. Without a text id or status it is dropped.
TEST(GameSubscription, FriendFileNoticesGoToTheWindowsAndTheFriendFiles) {
    const std::string notices[] = {
        R"({"id":"d1","status":"accepted","from":"Ann","heldDevice":"dev-1"})",
        R"({"id":"d2","status":"declined","from":5,"senderName":"Bob","heldDevice":7})",
        R"({"id":"d3","status":"expired","senderName":["Cy"]})",
        R"({"status":"expired"})",
        R"({"id":4,"status":"expired"})",
        R"(not json)",
        R"({"id":"d 5","status":"expired"})",
    };
    std::string stream;
    for (const auto& notice : notices) stream += "event: friend_file\ndata: " + notice + "\n\n";
    // One stream, then the task parks at its first wait: each notice is told once.
    GameRig rig(scripted({json_reply(200, snapshot(1, 1))}, {stream_reply({stream})}));
    rig.sleep_limit = 1;
    ASSERT_TRUE(game_connect(rig.game(), std::string(kAccount), std::string(kCharacter)));
    const auto invalid = [&] {
        std::size_t count = 0;
        for (const auto& line : rig.logged("app")) count += line["event"] == "friend_file_event_invalid";
        return count;
    };
    ASSERT_TRUE(rig.wait_until([&] { return rig.sleeps().size() >= 1 && invalid() >= 4; }));
    std::vector<std::string> told;
    for (const auto& change : rig.friend_files())
        told.push_back(change.id + " " + change.status + " from=" + change.from + " held=" + change.held_device.value_or("-"));
    EXPECT_EQ(told, (std::vector<std::string>{"d1 accepted from=Ann held=dev-1", "d2 declined from=Bob held=-",
                                              "d3 expired from= held=-"}));
    EXPECT_EQ(rig.emitted("friend-file-changed").size(), 3u);
    EXPECT_EQ(invalid(), 4u);
    // The record carries no data, whichever way the notice was unusable.
    for (const auto& line : rig.logged("app")) {
        if (line["event"] == "friend_file_event_invalid") {
            EXPECT_EQ(line["data"], nlohmann::json::object()) << line;
        }
    }
}

TEST(GameSubscription, ConnectKeepsTheSameKeyAndReplacesAnother) {
    GameRig rig(scripted({json_reply(200, snapshot(1, 1))}, {stream_reply({kSilence.data()})}));
    rig.sleep_limit = 1;
    ASSERT_TRUE(game_connect(rig.game(), std::string(kAccount), std::string(kCharacter)));
    // Parked after the silent stream's quick retry: nothing else reports.
    ASSERT_TRUE(rig.wait_until([&] { return rig.sleeps().size() >= 1; }));
    const TaskHandle first = *(*rig.game().sync().inner.lock())->task;

    // Same key: the task stays, the windows hear the state again.
    ASSERT_TRUE(game_connect(rig.game(), std::string(kAccount), std::string(kCharacter)));
    EXPECT_EQ(rig.emitted("game-state").size(), 2u);
    EXPECT_EQ(rig.emitted("game-connection").back().payload["session"], 1);
    EXPECT_FALSE(rig.emitted("game-connection").back().payload.contains("error"));

    // Another account: a new session; the old task is aborted.
    ASSERT_TRUE(game_connect(rig.game(), "acc-2", std::string(kCharacter)));
    EXPECT_TRUE(rig.wait_until([&] { return first.is_finished(); }));
    {
        auto inner = rig.game().sync().inner.lock();
        EXPECT_EQ((*inner)->session, 2u);
        EXPECT_EQ((*inner)->key, "acc-2\n" + std::string(kCharacter));
        EXPECT_FALSE((*inner)->state);
    }
    // Late work of session 1 is dropped.
    emit_game_connection(rig.game(), 1, true, std::nullopt);
    EXPECT_EQ(rig.emitted("game-connection").back().payload["session"], 2);

    reset_game_connection(rig.game());
    const auto last = rig.emitted("game-connection").back().payload;
    EXPECT_EQ(last, (json{{"connected", false}, {"error", "正在切换角色…"}, {"session", 3}}));
}

TEST(GameServiceResponse, ReadsABoundedJsonBody) {
    auto body_of = [](std::vector<std::string> pieces, std::optional<net::TransportFailure> broken = std::nullopt) {
        auto client = std::make_shared<testing::FakeHttpClient>([&](const net::Request&) {
            FakeReply reply;
            reply.chunks = pieces;
            reply.fail_after = broken;
            return net::Outcome<FakeReply>(reply);
        });
        auto response = testing::run_task(client->execute(net::build_request(client, net::Method::get, "http://x/")));
        auto read = testing::run_task(read_game_service_response(std::move(*response)));
        return read ? std::string("ok") : read.error();
    };
    const std::string exact = "\"" + std::string(kResponseLimit - 2, 'a') + "\"";
    EXPECT_EQ(body_of({exact.substr(0, 1000), exact.substr(1000)}), "ok");
    EXPECT_EQ(body_of({exact, " "}), "游戏服务响应超过限制。");
    EXPECT_EQ(body_of({}), "游戏服务响应格式错误。");
    EXPECT_EQ(body_of({"{"}, connect_failure("x")), "游戏服务传输中断，操作结果尚未确认。");
}

}  // namespace
}  // namespace tulv::game
