// What the development service gives a newcomer to look at, over real
// sockets: the ready player's character has weeks of diary with every kind
// of entry and every mood, memories and a portrait, given once per data
// folder, and the date a year back for weeks after; a new account's first-run answers come back as memories about
// the player and the relationship; every voice, gift and talk style id
// the service answers has a text in both locales of its catalogue; and a
// creation's menu actions keep distinct places as they move, and its
// persona notes come back as they were written; a task she takes on is
// filed as her work and ends with a delivery that the chat hands over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/dev_service.h"
#include "support/dev_service_account.h"
#include "support/dev_service_caller.h"
#include "support/dev_service_catalogue.h"
#include "support/dev_service_characters.h"
#include "support/dev_service_community.h"
#include "support/dev_service_creations.h"
#include "support/dev_service_diary.h"
#include "support/dev_service_diary_days.h"
#include "support/dev_service_onboarding.h"
#include "support/dev_service_profile.h"
#include "support/dev_service_run.h"
#include "support/dev_service_tasks.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using nlohmann::json;
using net::Method;

struct DiaryWorld {
    explicit DiaryWorld(const std::filesystem::path& folder = {}) {
        DevService::Options options;
        options.data_dir = folder;
        service = DevService::start(options).value();
        accounts.emplace(add_account_endpoints(*service));
        add_onboarding_endpoints(*service);
        diary.emplace(add_diary_endpoints(*service));
        caller.emplace(*service);
        token = caller->sign_in(std::string(kDevReadyPlayer));
        ready = accounts->account_id(kDevReadyPlayer);
        seed_dev_diary(*diary, *service, ready, kDevRain);
    }
    json get(const std::string& path, const std::string& as) { return body_of(caller->send(Method::get, path, std::nullopt, as)); }
    // The days of the last `months` months up to today, from the calendar.
    json days(int months) {
        json out = json::array();
        std::string month = dev_today(*service).substr(0, 7);
        for (int i = 0; i < months; ++i) {
            const json calendar = get("/api/characters/" + std::string(kDevRain) + "/calendar?month=" + month, token);
            for (const auto& day : calendar["days"]) out.push_back(day);
            const int y = std::stoi(month.substr(0, 4)), m = std::stoi(month.substr(5, 2));
            const int py = m == 1 ? y - 1 : y, pm = m == 1 ? 12 : m - 1;
            month = std::to_string(py) + (pm < 10 ? "-0" : "-") + std::to_string(pm);
        }
        return out;
    }

    std::unique_ptr<DevService> service;
    std::optional<DevAccounts> accounts;
    std::optional<DevDiary> diary;
    std::optional<DevCaller> caller;
    std::string token;
    std::string ready;
};

TEST(DevServiceWorld, TheReadyCharacterHasWeeksOfDiaryWithEveryKindAndMood) {
    DiaryWorld world;
    const json days = world.days(2);
    EXPECT_GE(days.size(), 20u) << days.dump();
    std::set<std::string> lenses, moods;
    for (const auto& day : days) {
        for (const auto& lens : day["lenses"]) lenses.insert(lens);
        moods.insert(day["mood"]);
    }
    for (const char* lens : {"diary", "film", "chat_media", "milestone", "gift", "closer", "wake", "fact", "episode", "activity"})
        EXPECT_TRUE(lenses.contains(lens)) << lens;
    EXPECT_EQ(moods, (std::set<std::string>{"warm", "happy", "tender", "calm", "deep", "tense", "low"}));
    // Today has a record, and the day list steps over the empty days.
    const std::string today = dev_today(*world.service);
    EXPECT_EQ(days[0]["day"].get<std::string>().substr(0, 7), today.substr(0, 7));
    const auto detail = world.get("/api/characters/" + std::string(kDevRain) + "/days?from=" + today + "&to=" + today, world.token);
    ASSERT_EQ(detail["days"].size(), 1u) << detail.dump();
    EXPECT_TRUE(detail.contains("prevActiveDay"));

    const auto memories = world.get("/api/characters/" + std::string(kDevRain) + "/memories", world.token);
    std::set<std::string> subjects;
    for (const auto& memory : memories["memories"]) subjects.insert(memory["subject"]);
    EXPECT_EQ(subjects, (std::set<std::string>{"user", "relationship", "character"}));
    EXPECT_FALSE(memories["portrait"]["text"].get<std::string>().empty());
}

TEST(DevServiceWorld, OnThisDayHasTheDateAYearBackForSixWeeksAfterTheDiaryWasGiven) {
    DiaryWorld world;
    for (const int later : {0, 1, 20, 41}) {
        SCOPED_TRACE(later);
        // The diary given that many days ago, to an account of its own.
        const std::string email = "given." + std::to_string(later) + "@example.com";
        const std::string token = world.caller->sign_in(email);
        world.service->set_clock_offset(-std::int64_t{later} * 86400);
        seed_dev_diary(*world.diary, *world.service, world.accounts->account_id(email), kDevRain);
        world.service->set_clock_offset(0);
        const std::string today = dev_today(*world.service);
        const json month =
            world.get("/api/characters/" + std::string(kDevRain) + "/calendar?month=" + today.substr(0, 7), token);
        if (today.ends_with("-02-29")) continue;  // a date no year before had
        const std::string year_back = std::to_string(std::stoi(today.substr(0, 4)) - 1) + today.substr(4);
        const json listed = month.value("onThisDay", json());
        ASSERT_TRUE(listed.is_array()) << month.dump();
        EXPECT_NE(std::ranges::find(listed, json(year_back)), listed.end()) << month.dump();
    }
}

TEST(DevServiceWorld, TheDiaryIsGivenOncePerFolder) {
    TempDir dir;
    std::string today;
    {
        DiaryWorld first(dir.path());
        today = dev_today(*first.service);
        const auto parts = "/api/characters/" + std::string(kDevRain) + "/days/" + today + "/erase";
        ASSERT_EQ(first.caller->send(Method::post, parts, json::object(), first.token).status, 200u);
    }
    DiaryWorld second(dir.path());
    const auto detail = second.get("/api/characters/" + std::string(kDevRain) + "/days?from=" + today + "&to=" + today, second.token);
    EXPECT_EQ(detail["days"], json::array()) << "the erased day came back";
}

TEST(DevServiceWorld, ANewAccountsFirstRunAnswersBecomeHerMemories) {
    DiaryWorld world;
    const auto mo = world.caller->sign_in("mo@example.com");
    const auto save = [&](const std::string& path, const json& body) {
        ASSERT_EQ(world.caller->send(Method::post, path, body, mo).status, 200u) << path;
    };
    save("/api/account/profile", {{"nickname", "阿念"}, {"familyName", "林"}, {"birthDate", "1996-03-08"}, {"gender", "female"}});
    save("/api/account/questionnaire",
         {{"answers", {{"hobbies", {"music", "walks"}}, {"evening", {"home"}}, {"comfort", {"listen"}}}}});
    save("/api/characters/" + std::string(kDevRain) + "/persona", {{"talkStyle", "thoughtful"}, {"bond", "romance"}});

    const std::string path = "/api/characters/" + std::string(kDevRain) + "/memories";
    json texts = json::array();
    const json first_look = world.get(path, mo)["memories"];
    for (const auto& memory : first_look)
        if (!memory["manual"].get<bool>()) texts.push_back({memory["subject"], memory["text"]});
    const json wanted = json::array({json::array({"user", "生日是 3 月 8 日"}), json::array({"user", "姓林"}),
                                     json::array({"user", "喜欢音乐、散步"}), json::array({"user", "晚上通常待在家里"}),
                                     json::array({"user", "情绪低落时，有人倾听最有用"}),
                                     json::array({"relationship", "我们是恋人"})});
    // Hers alone: none of the ready player's memories of her, once.
    EXPECT_EQ(texts, wanted);
    // Looking again adds nothing.
    EXPECT_EQ(world.get(path, mo)["memories"], first_look);
}

TEST(DevServiceWorld, EveryIdTheServiceAnswersHasATextInEachLocale) {
    DiaryWorld world;
    std::set<std::string> keys;
    for (const auto character : {kDevRain, kDevAsh, kDevStar})
        for (const auto& voice : dev_voices_of(character)) keys.insert("voices." + voice);
    for (const auto& voice : dev_creation_voices()) keys.insert("voices." + voice);
    const json survey = world.get("/api/survey", world.token);
    for (const auto& style : survey["persona"]["talkStyles"])
        keys.insert("persona.talk." + style.get<std::string>());
    const json kept = world.diary->kept(world.ready, kDevRain);
    for (const auto& [day, record] : kept["days"].items())
        for (const auto& entry : record["entries"])
            if (entry["kind"] == "milestone" && entry["payload"].contains("gift"))
                keys.insert("game.gift." + entry["payload"]["gift"].get<std::string>());
    ASSERT_TRUE(keys.contains("game.gift.flower"));

    const auto catalogue = development_catalogue();
    ASSERT_TRUE(catalogue) << catalogue.error();
    for (const auto& [locale, messages] : (*catalogue)["messages"].items())
        for (const auto& key : keys) {
            SCOPED_TRACE(locale + " " + key);
            EXPECT_TRUE(messages.contains(key));
        }
}

TEST(DevServiceWorld, AFinishedUnlistedCreationIsItsOwnersAloneToChooseAndItsProfileSaysSo) {
    DiaryWorld world;
    add_character_endpoints(*world.service);
    add_community_endpoints(*world.service);
    const auto mo = world.caller->sign_in("mo@example.com");
    const auto other = world.caller->sign_in("other@example.com");
    const std::string id = "0193c0de0f0170008000000000000001";
    const std::string owner = body_of(world.caller->send(Method::get, "/api/account", std::nullopt, mo))["id"];
    world.service->store().save("creations", {{owner, {{id, {{"id", id}, {"name", "晚星"}, {"gender", "female"},
                                                             {"description", "海边小镇的姑娘"}, {"published", true},
                                                             {"listed", false}, {"profile", nullptr}}}}}});
    const auto offers = [&](const std::string& token) {
        for (const auto& entry : world.get("/api/characters", token))
            if (entry["id"] == id) return true;
        return false;
    };
    EXPECT_TRUE(offers(mo));
    EXPECT_FALSE(offers(other));
    const auto profile = world.get("/api/community/characters/" + id, mo);
    EXPECT_EQ(profile["mine"], true) << profile.dump();
    EXPECT_EQ(profile["listed"], false);
    EXPECT_EQ(profile["description"], "海边小镇的姑娘");
    EXPECT_TRUE(profile["about"].is_null() || profile["about"] == "") << "the description twice";
    EXPECT_EQ(world.caller->send(Method::get, "/api/community/characters/" + id, std::nullopt, other).status, 404u);
    EXPECT_EQ(world.get("/api/community/characters?sort=new", other)["items"].size(),
              world.get("/api/community/characters?sort=new", mo)["items"].size());
}

// A creation of `owner` in the store, registered with a profile and with
// `actions` as given.
void seed_creation(DevStore& store, const std::string& owner, const std::string& id, json actions) {
    store.save("creations", {{owner, {{id, {{"id", id}, {"name", "晚星"}, {"registered", true}, {"revision", 1},
                                           {"steps", json::array()}, {"sheets", json::array()}, {"idles", json::array()},
                                           {"pendingIdles", json::array()}, {"actions", std::move(actions)},
                                           {"profile", {{"persona", ""}, {"baseOutfit", ""}, {"revision", 1},
                                                        {"voice", ""}, {"card", {{"data", json::object()}}}}}}}}}});
}

json done_action(std::string_view id, std::string_view name, std::string_view trigger, json position) {
    return {{"id", id}, {"name", name}, {"trigger", trigger}, {"state", "done"}, {"position", std::move(position)}};
}

TEST(DevServiceWorld, AMovedMenuActionTakesItsPlaceAndTheOthersMakeRoom) {
    DiaryWorld world;
    add_creation_endpoints(*world.service);
    const auto mo = world.caller->sign_in("mo@example.com");
    const std::string owner = body_of(world.caller->send(Method::get, "/api/account", std::nullopt, mo))["id"];
    const std::string id = "0193c0de0f0170008000000000000003";
    const std::string wave = "0193c0de0f0170008000000000000a01", bow = "0193c0de0f0170008000000000000a02",
                      spin = "0193c0de0f0170008000000000000a03", jump = "0193c0de0f0170008000000000000a04";
    struct Case {
        const char* name;
        std::string action;
        json update;
        unsigned status;
        // The actions' names in the answer's order with their places.
        std::vector<std::pair<std::string, json>> want;
    };
    const Case cases[] = {
        {"the last one up", spin, {{"position", 1}}, 200, {{"挥手", 0}, {"转圈", 1}, {"鞠躬", 2}, {"跳", nullptr}}},
        {"the first one down", wave, {{"position", 1}}, 200, {{"鞠躬", 0}, {"挥手", 1}, {"转圈", 2}, {"跳", nullptr}}},
        {"the second one to the top", bow, {{"position", 0}}, 200, {{"鞠躬", 0}, {"挥手", 1}, {"转圈", 2}, {"跳", nullptr}}},
        {"past the end", wave, {{"position", 9}}, 200, {{"鞠躬", 0}, {"转圈", 1}, {"挥手", 2}, {"跳", nullptr}}},
        {"a reaction has no place", jump, {{"position", 0}}, 409, {}},
        {"a place that is no number", wave, {{"position", "1"}}, 422, {}},
        {"a new name keeps the place", bow, {{"name", "行礼"}}, 200, {{"挥手", 0}, {"行礼", 1}, {"转圈", 2}, {"跳", nullptr}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seed_creation(world.service->store(), owner, id,
                      {done_action(wave, "挥手", "menu", 0), done_action(bow, "鞠躬", "menu", 1),
                       done_action(jump, "跳", "double_click", nullptr), done_action(spin, "转圈", "menu", 2)});
        const auto answer = world.caller->send(Method::post, "/api/creations/" + id + "/actions/" + c.action, c.update, mo);
        ASSERT_EQ(answer.status, c.status) << answer.body;
        if (c.status != 200) continue;
        std::vector<std::pair<std::string, json>> got;
        const json actions = body_of(answer)["actions"];
        for (const auto& action : actions) got.emplace_back(action["name"], action["position"]);
        EXPECT_EQ(got, c.want);
    }
    // Removing one closes the gap.
    seed_creation(world.service->store(), owner, id,
                  {done_action(wave, "挥手", "menu", 0), done_action(bow, "鞠躬", "menu", 1), done_action(spin, "转圈", "menu", 2)});
    const json left = body_of(world.caller->send(Method::post, "/api/creations/" + id + "/actions/" + wave + "/delete",
                                                 std::nullopt, mo))["actions"];
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0]["position"], 0);
    EXPECT_EQ(left[1]["position"], 1);
}

TEST(DevServiceWorld, OrganizingKeepsTheSpeechNoteThatAVoiceChoiceLeavesAlone) {
    DiaryWorld world;
    add_creation_endpoints(*world.service);
    const auto mo = world.caller->sign_in("mo@example.com");
    const std::string owner = body_of(world.caller->send(Method::get, "/api/account", std::nullopt, mo))["id"];
    const std::string id = "0193c0de0f0170008000000000000004";
    seed_creation(world.service->store(), owner, id, json::array());
    const auto organized = world.caller->send(Method::post, "/api/creations/" + id + "/organize",
                                              json{{"personality", "安静"}, {"speech", "说话轻声细语"},
                                                   {"background", "海边"}, {"opening", "你来啦"}},
                                              mo);
    ASSERT_EQ(organized.status, 200u) << organized.body;
    EXPECT_NE(organized.body.find(R"("voice":"说话轻声细语")"), std::string::npos) << organized.body;
    const json chosen = body_of(world.caller->send(Method::post, "/api/creations/" + id + "/voice", json{{"voice", "warm"}}, mo));
    EXPECT_EQ(chosen["voiceChoice"], "warm");
    EXPECT_EQ(chosen["profile"]["voice"], "说话轻声细语");
}

// The turn stream's "reply" events, as JSON.
std::vector<json> replies_of(const DevAnswer& answer) {
    std::vector<json> out;
    const std::string mark = "event: reply\ndata: ";
    for (auto at = answer.body.find(mark); at != std::string::npos; at = answer.body.find(mark, at + 1)) {
        const auto start = at + mark.size();
        out.push_back(json::parse(answer.body.substr(start, answer.body.find('\n', start) - start), nullptr, false));
    }
    return out;
}

TEST(DevServiceWorld, ATaskSheTakesOnIsWorkThatEndsWithADeliveryTheChatHandsOver) {
    auto service = DevService::start({}).value();
    const auto run = add_dev_run_endpoints(*service);
    DevCaller caller(*service);
    const std::string token = caller.sign_in(std::string(kDevReadyPlayer));
    const std::string character(kDevReadyCharacter);
    const auto turn = [&](const json& body) {
        return caller.send(Method::post, "/api/characters/" + character + "/turns", body, token);
    };
    const auto list = [&] {
        return body_of(caller.send(Method::get, "/api/tasks?character=" + character, std::nullopt, token))["tasks"];
    };
    const auto say = [&](const std::string& text) {
        return replies_of(turn({{"input", {{"kind", "said"}, {"text", text}}}}));
    };
    ASSERT_EQ(turn({{"input", {{"kind", "said"}, {"text", "帮我整理下载文件夹"}}}, {"thread", true}, {"task", "new"}}).status,
              200u);
    // Filed as work she does; the next list read after one that showed it
    // running shows it done.
    struct Read {
        const char* group;
        const char* run;
        bool unread;
    };
    for (const Read want : {Read{"working", "running", false}, Read{"done", "succeeded", true}}) {
        SCOPED_TRACE(want.group);
        const json tasks = list();
        ASSERT_EQ(tasks.size(), 1u) << tasks.dump();
        EXPECT_EQ(tasks[0]["kind"], "work");
        EXPECT_EQ(tasks[0]["group"], want.group);
        EXPECT_EQ(tasks[0]["run"]["status"], want.run);
        EXPECT_EQ(tasks[0]["unread"], want.unread);
    }
    const std::string task = list()[0]["id"];
    const std::string made = list()[0]["run"]["id"];
    EXPECT_EQ(run->tasks.thread(task).back()["text"], dev_task_done_reply("帮我整理下载文件夹"));

    // The next chat line hands it over, once; the delivery is a page.
    const auto handed = say("在吗");
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0]["text"], dev_delivery_line("帮我整理下载文件夹"));
    EXPECT_EQ(handed[0]["delivery"], (json{{"run", made}, {"title", "帮我整理下载文件夹"}}));
    const auto plain = say("还在吗");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_FALSE(plain[0].contains("delivery")) << plain[0].dump();
    const auto page = caller.send(Method::get, "/api/workspace/runs/" + made + "/delivery", std::nullopt, token);
    EXPECT_EQ(page.status, 200u);
    EXPECT_NE(page.body.find("帮我整理下载文件夹"), std::string::npos);

    // A chat line before any list read finishes her work and hands it over.
    turn({{"input", {{"kind", "said"}, {"text", "写一封信"}}}, {"thread", true}, {"task", "new"}});
    const auto second = say("好了吗");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]["delivery"]["title"], "写一封信");
    EXPECT_EQ(list()[0]["group"], "done");
    // A stopped run has nothing to hand over.
    turn({{"input", {{"kind", "said"}, {"text", "订机票"}}}, {"thread", true}, {"task", "new"}});
    const std::string stopped = list()[0]["run"]["id"];
    caller.send(Method::post, "/api/workspace/runs/" + stopped + "/stop", json::object(), token);
    EXPECT_FALSE(say("订好了吗")[0].contains("delivery"));
}

TEST(DevServiceWorld, AReferencePhotoIsTakenByItsBytesAndReadsBackItsOwnPicture) {
    DiaryWorld world;
    add_creation_endpoints(*world.service);
    const auto mo = world.caller->sign_in("mo@example.com");
    const std::string id = "0193c0de0f0170008000000000000002";
    const std::string owner = body_of(world.caller->send(Method::get, "/api/account", std::nullopt, mo))["id"];
    world.service->store().save("creations", {{owner, {{id, {{"id", id}, {"references", json::array()},
                                                             {"referenceBytes", json::object()}}}}}});
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "one picture";
    const std::string jpeg = std::string("\xff\xd8\xff\xe0", 4) + "another";
    // Posts `bytes` as a photo of `type`; the status and the record.
    const auto upload = [&](const std::string& bytes, const std::string& type) {
        return world.caller->send_bytes("/api/creations/" + id + "/references", bytes, type, mo);
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::string type;
        unsigned want;
    };
    const Case cases[] = {
        {"a text file named .png", "just some notes", "image/png", 415},
        {"a PNG", png, "image/png", 200},
        {"a JPEG", jpeg, "image/jpeg", 200},
        {"a PNG sent as a JPEG", png, "image/jpeg", 415},
        {"nothing", "", "image/png", 415},
    };
    std::vector<std::pair<std::string, std::string>> kept;  // file id, bytes
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = upload(c.bytes, c.type);
        EXPECT_EQ(answer.status, c.want) << answer.body;
        if (answer.status == 200) kept.emplace_back(body_of(answer)["references"].back(), c.bytes);
    }
    ASSERT_EQ(kept.size(), 2u);
    for (const auto& [file, bytes] : kept)
        EXPECT_EQ(world.caller->send(Method::get, "/api/creations/" + id + "/references/" + file, std::nullopt, mo).body, bytes);
}

}  // namespace
}  // namespace tulv::testing
