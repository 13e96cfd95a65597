// The development service as `scripts/run` serves it keeps each account's
// world apart, over real sockets: a new address that picks the ready
// player's character starts with none of the ready player's days, memories,
// devices or years together, where the ready player keeps them, and has a
// day of its own once it says a line; two new addresses with one character
// share no diary, tasks, runs, deliveries or devices; a file
// one of them offers the other is told to the receiver's turn, never to the
// sender's; and a data folder from before accounts were kept apart still
// loads, its records the ready player's, where a document of another shape
// is kept aside.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/ids.h"
#include "support/dev_service.h"
#include "support/dev_service_account.h"
#include "support/dev_service_caller.h"
#include "support/dev_service_characters.h"
#include "support/dev_service_diary.h"
#include "support/dev_service_friend_files.h"
#include "support/dev_service_run.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using net::Method;
using nlohmann::json;

const std::string kRain(kDevRain);

struct RunWorld {
    explicit RunWorld(const std::filesystem::path& folder = {}) {
        service = DevService::start({.data_dir = folder}).value();
        run = add_dev_run_endpoints(*service, {.befriended = false});
        caller.emplace(*service);
    }
    json get(const std::string& path, const std::string& token) {
        return body_of(caller->send(Method::get, path, std::nullopt, token));
    }
    DevAnswer post(const std::string& path, const json& body, const std::string& token) {
        return caller->send(Method::post, path, body, token);
    }
    // A new address signed in that has chosen `character`; its token.
    std::string newcomer(const std::string& email, std::string_view character) {
        const std::string token = caller->sign_in(email);
        EXPECT_EQ(post("/api/account/character", {{"characterId", character}}, token).status, 200u) << email;
        return token;
    }
    // The ids a said receipt of the character names for the token's account.
    json told(const std::string& character, const std::string& token) {
        return get_posted("/api/characters/" + character + "/turns/" + new_uuid_v7_hex() + "/presented", token)["friendFiles"];
    }
    json get_posted(const std::string& path, const std::string& token) { return body_of(post(path, json::object(), token)); }
    // A player's line to the character; her "reply" events.
    json say(const std::string& character, const json& body, const std::string& token) {
        const auto answer = post("/api/characters/" + character + "/turns", body, token);
        json replies = json::array();
        const std::string mark = "event: reply\ndata: ";
        for (auto at = answer.body.find(mark); at != std::string::npos; at = answer.body.find(mark, at + 1)) {
            const auto start = at + mark.size();
            replies.push_back(json::parse(answer.body.substr(start, answer.body.find('\n', start) - start), nullptr, false));
        }
        return replies;
    }
    json tasks(const std::string& character, const std::string& token) {
        return get("/api/tasks?character=" + character, token)["tasks"];
    }
    // The owned list's `metAt` of a character.
    json met(const std::string& character, const std::string& token) {
        const json owned = get("/api/account/characters", token);
        for (const auto& entry : owned)
            if (entry["id"] == character) return entry["metAt"];
        return "not listed";
    }

    std::unique_ptr<DevService> service;
    std::unique_ptr<DevRun> run;
    std::optional<DevCaller> caller;
};

TEST(DevServiceRun, ANewAccountWithTheReadyCharacterStartsWithNoneOfTheReadyPlayersWorld) {
    RunWorld world;
    const std::int64_t before = world.service->service_time();
    const std::string ready = world.caller->sign_in(std::string(kDevReadyPlayer));
    const std::string mo = world.newcomer("mo@example.com", kRain);
    const std::string month = dev_today(*world.service).substr(0, 7);
    const auto calendar = [&](const std::string& token) {
        return world.get("/api/characters/" + kRain + "/calendar?month=" + month, token);
    };
    const auto devices = [&](const std::string& token) {
        json ids = json::array();
        const json listed = world.get("/api/devices", token);
        for (const auto& device : listed["devices"]) ids.push_back(device["id"]);
        return ids;
    };
    const auto together = [&](const std::string& token) {
        return world.get("/api/companion/" + kRain + "/state", token)["companion"]["intimacy"]["metAt"];
    };

    // The ready player's, its first line to her said before it looked: over
    // a year of days, today's "on this day", its memories and portrait, its
    // second desk, three years with her.
    world.say(kRain, {{"input", {{"kind", "said"}, {"text", "早"}}}}, ready);
    const json its = calendar(ready);
    EXPECT_GT(its["total"].get<int>(), 60) << its.dump();
    EXPECT_LT(its["first"].get<std::string>(), dev_diary_date(world.service->service_time() - 366 * 86400));
    EXPECT_FALSE(its["onThisDay"].empty()) << its.dump();
    EXPECT_FALSE(world.get("/api/characters/" + kRain + "/memories", ready)["memories"].empty());
    EXPECT_EQ(devices(ready), json::array({std::string(kDevSecondDevice)}));
    EXPECT_EQ(world.met(kRain, ready), kDevMetAt);
    EXPECT_EQ(together(ready), kDevMetAt);

    // The newcomer's: nothing yet, and she met her when she chose her.
    const json hers = calendar(mo);
    EXPECT_EQ(hers["total"], 0) << hers.dump();
    EXPECT_EQ(hers["days"], json::array());
    EXPECT_EQ(hers["onThisDay"], json::array());
    const json memories = world.get("/api/characters/" + kRain + "/memories", mo);
    EXPECT_EQ(memories["memories"], json::array()) << memories.dump();
    EXPECT_EQ(memories["portrait"], nullptr);
    EXPECT_EQ(devices(mo), json::array());
    const json met = world.met(kRain, mo);
    ASSERT_TRUE(met.is_number_integer()) << met.dump();
    EXPECT_GE(met.get<std::int64_t>(), before);
    EXPECT_EQ(together(mo), met);
    EXPECT_EQ(world.met(std::string(kDevAsh), mo), nullptr);
    // Choosing her again is no new meeting.
    ASSERT_EQ(world.post("/api/account/character", {{"characterId", kRain}}, mo).status, 200u);
    EXPECT_EQ(world.met(kRain, mo), met);

    // Her first line to her makes the newcomer's first day, and no other's.
    world.say(kRain, {{"input", {{"kind", "said"}, {"text", "你好呀"}}}}, mo);
    const json first_day = calendar(mo);
    EXPECT_EQ(first_day["total"], 1) << first_day.dump();
    EXPECT_EQ(first_day["first"], dev_today(*world.service));
    EXPECT_EQ(calendar(ready)["total"], its["total"]);
}

TEST(DevServiceRun, TwoAccountsWithOneCharacterShareNoDiaryTasksOrDevices) {
    RunWorld world;
    const std::string ann = world.newcomer("ann@example.com", kRain);
    const std::string ben = world.newcomer("ben@example.com", kRain);
    const std::string device = "0190a5b2c3d47abcb000000000000031";

    // Ann writes a memory, beats a device and gives her a task.
    ASSERT_EQ(world.post("/api/characters/" + kRain + "/memories", {{"text", "喜欢猫"}, {"subject", "user"}}, ann).status,
              200u);
    ASSERT_EQ(world.post("/api/devices/" + device, {{"name", "vm"}, {"platform", "linux"}, {"port", 1}, {"fingerprint", "f"}},
                         ann)
                  .status,
              200u);
    world.say(kRain, {{"input", {{"kind", "said"}, {"text", "帮我写一封感谢信"}}}, {"thread", true}, {"task", "new"}}, ann);
    const json made = world.tasks(kRain, ann);
    ASSERT_EQ(made.size(), 1u) << made.dump();
    const std::string task = made[0]["id"];
    const std::string run = made[0]["run"]["id"];

    // Ben sees none of it, by list or by id.
    EXPECT_EQ(world.get("/api/characters/" + kRain + "/memories", ben)["memories"], json::array());
    EXPECT_EQ(world.get("/api/devices", ben)["devices"], json::array());
    EXPECT_EQ(world.tasks(kRain, ben), json::array());
    struct Case {
        Method method;
        std::string path;
    };
    const Case by_id[] = {
        {Method::get, "/api/tasks/" + task + "/thread"},
        {Method::post, "/api/tasks/" + task + "/seen"},
        {Method::get, "/api/workspace/runs/" + run + "/delivery"},
        {Method::post, "/api/workspace/runs/" + run + "/stop"},
        {Method::post, "/api/devices/" + device + "/remove"},
    };
    for (const auto& c : by_id) {
        SCOPED_TRACE(c.path);
        const auto body = c.method == Method::post ? std::optional(json::object()) : std::nullopt;
        EXPECT_EQ(world.caller->send(c.method, c.path, body, ben).status, 404u);
    }
    EXPECT_EQ(world.say(kRain, {{"input", {{"kind", "said"}, {"text", "交给我"}}}, {"thread", true}, {"task", task}}, ben),
              json::array());
    // Her chat line to Ben hands over nothing of Ann's; hers to Ann does.
    const json to_ben = world.say(kRain, {{"input", {{"kind", "said"}, {"text", "在吗"}}}}, ben);
    ASSERT_EQ(to_ben.size(), 1u);
    EXPECT_FALSE(to_ben[0].contains("delivery")) << to_ben.dump();
    const json to_ann = world.say(kRain, {{"input", {{"kind", "said"}, {"text", "在吗"}}}}, ann);
    ASSERT_EQ(to_ann.size(), 1u);
    EXPECT_EQ(to_ann[0]["delivery"]["run"], run) << to_ann.dump();
    // Ann's own world is as she left it.
    EXPECT_EQ(world.get("/api/characters/" + kRain + "/memories", ann)["memories"].size(), 1u);
    EXPECT_EQ(world.get("/api/devices", ann)["devices"].size(), 1u);
}

TEST(DevServiceRun, AnOfferBetweenTwoAccountsWithOneCharacterIsToldToTheReceiverAlone) {
    RunWorld world;
    const std::string ann_handle = dev_past_first_run(*world.service, *world.run, "ann@example.com", "安", kRain);
    const std::string ben_handle = dev_past_first_run(*world.service, *world.run, "ben@example.com", "本", kRain);
    world.run->friend_road.friends->befriend(ann_handle, ben_handle, world.service->service_time());
    const std::string ann = world.caller->sign_in("ann@example.com");
    const std::string ben = world.caller->sign_in("ben@example.com");

    const auto created = world.post("/api/friends/" + ben_handle + "/files",
                                    {{"files", json::array({{{"name", "a.txt"}, {"size", 3}}})}, {"said", ""}}, ann);
    ASSERT_EQ(created.status, 200u) << created.body;
    const std::string id = body_of(created)["id"];
    EXPECT_EQ(body_of(created)["friend"]["character"]["name"], "小雨");
    ASSERT_EQ(world.post("/api/friend-files/" + id + "/held", {{"device", "0190a5b2c3d47abcb000000000000032"}}, ben).status,
              200u);

    // Her turn about the delivery on Ann's side comes first and takes
    // nothing; Ben's next turn is told of it, once.
    EXPECT_EQ(world.told(kRain, ann), json::array());
    EXPECT_EQ(world.told(kRain, ben), json::array({id}));
    EXPECT_EQ(world.told(kRain, ben), json::array());
    // A turn with another character of his is his all the same.
    const std::string again = world.run->friend_road.files.add_ready(ann_handle, ben_handle, {{"b.txt", "bee"}});
    EXPECT_EQ(world.told(std::string(kDevAsh), ben), json::array({again}));
    EXPECT_EQ(world.get("/api/friend-files", ann)["incoming"], json::array());
    EXPECT_EQ(world.get("/api/friend-files", ben)["incoming"].size(), 2u);
}

TEST(DevServiceRun, AFolderFromBeforeAccountsWereKeptApartBecomesTheReadyPlayers) {
    TempDir folder;
    const std::string task = "0190a5b2c3d47abcb000000000000041";
    // Diary and tasks as an older service kept them: by character alone.
    write_file(folder.path() / "diary.json",
               json{{kRain, {{"days", {{"2025-03-01", {{"mood", "calm"}, {"entries", json::array()}}}}},
                             {"memories", json::array({{{"id", "m1"}, {"subject", "user"}, {"text", "喜欢猫"},
                                                        {"written", 1}, {"manual", true}}})},
                             {"portrait", nullptr},
                             {"seeded", true}}}}
                   .dump());
    write_file(folder.path() / "tasks.json",
               json{{"lists", {{kRain, json::array({task})}}},
                    {"tasks", {{task, {{"id", task}, {"character", kRain}, {"title", "旧的事"}, {"group", "waiting"},
                                       {"unread", false}, {"status", "active"}, {"kind", "reminder"}, {"run", nullptr}}}}},
                    {"threads", {{task, json::array()}}},
                    {"runs", json::object()}}
                   .dump());
    RunWorld world(folder.path());
    const std::string other = world.newcomer("mo@example.com", kRain);
    const std::string ready = world.caller->sign_in(std::string(kDevReadyPlayer));

    EXPECT_EQ(world.tasks(kRain, other), json::array());
    const json listed = world.tasks(kRain, ready);
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    EXPECT_EQ(listed[0]["title"], "旧的事");
    const json memories = world.get("/api/characters/" + kRain + "/memories", ready)["memories"];
    ASSERT_EQ(memories.size(), 1u) << "the older seed's record is kept, not seeded again: " << memories.dump();
    EXPECT_EQ(memories[0]["text"], "喜欢猫");
    // Its days, and the earlier ones a later seed adds to an older one.
    const json old_day = world.get("/api/characters/" + kRain + "/days?from=2025-03-01&to=2025-03-01", ready)["days"];
    EXPECT_EQ(old_day.size(), 1u) << old_day.dump();
    const json year = world.get("/api/characters/" + kRain + "/calendar?month=" + dev_today(*world.service).substr(0, 7), ready);
    EXPECT_FALSE(year["onThisDay"].empty()) << year.dump();
    EXPECT_EQ(world.get("/api/characters/" + kRain + "/memories", other)["memories"], json::array());
}

TEST(DevServiceRun, TheCharacterARecordFromBeforeChoseIsMetWhenFirstListed) {
    RunWorld world;
    const std::string token = world.caller->sign_in("old@example.com");
    // A record as an older service kept it: her chosen, no meeting noted.
    world.service->players().change(world.run->accounts.account_id("old@example.com"),
                                    [](DevPlayer& player) { player.character = std::string(kDevAsh); });
    const json met = world.met(std::string(kDevAsh), token);
    ASSERT_TRUE(met.is_number_integer()) << met.dump();
    EXPECT_EQ(world.get("/api/companion/" + std::string(kDevAsh) + "/state", token)["companion"]["intimacy"]["metAt"], met);
    EXPECT_EQ(world.met(kRain, token), nullptr);
}

TEST(DevServiceRun, ADocumentOfAnotherShapeIsKeptAsideAndSaidSo) {
    struct Case {
        const char* document;
        json unreadable;
    };
    const Case cases[] = {
        {"diary", json{{"accounts", json::array({"not", "a", "diary"})}}},
        {"diary", json::array({"days"})},
        {"tasks", json::array({"not", "tasks"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unreadable.dump());
        TempDir folder;
        const std::string name = c.document;
        write_file(folder.path() / (name + ".json"), c.unreadable.dump());
        ::testing::internal::CaptureStderr();
        RunWorld world(folder.path());
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(name + ".json is not"), std::string::npos) << said;
        EXPECT_EQ(json::parse(read_text(folder.path() / (name + "-unreadable.json"))), c.unreadable);
        // The ready player's world is given afresh, and a newcomer's fills.
        const std::string ready = world.caller->sign_in(std::string(kDevReadyPlayer));
        EXPECT_FALSE(world.get("/api/characters/" + kRain + "/memories", ready)["memories"].empty());
        const std::string mo = world.newcomer("mo@example.com", kRain);
        world.say(kRain, {{"input", {{"kind", "said"}, {"text", "帮我记一下"}}}, {"thread", true}, {"task", "new"}}, mo);
        EXPECT_EQ(world.tasks(kRain, mo).size(), 1u);
    }
}

}  // namespace
}  // namespace tulv::testing
