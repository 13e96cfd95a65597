// The onboarding window's commands end to end inside one test process: the
// command router with its window rules, the real HTTP client over real
// sockets to the development service, the verified account in memory, the
// intro's clip cache on disk, and the fake shell's windows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <sstream>

#include "account/verified_account.h"
#include "app/app.h"
#include "shell/config.h"
#include "base/ids.h"
#include "base/read_file.h"
#include "onboarding/intro.h"
#include "onboarding/persona.h"
#include "support/dev_service.h"
#include "support/dev_service_characters.h"
#include "support/dev_service_onboarding.h"
#include "support/in_process_app.h"
#include "support/signed_in_app.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using nlohmann::json;

constexpr std::string_view kOnboardingWindowOnly = "error 只有 onboarding 窗口可以调用。";

json with(json value, const char* key, json member) {
    value[key] = std::move(member);
    return value;
}

json rects(std::initializer_list<std::array<int, 5>> list, std::size_t size = 4) {
    json out = json::array();
    for (const auto& r : list) out.push_back(json(std::vector<int>(r.begin(), r.begin() + size)));
    return out;
}

json texts(std::initializer_list<const char*> list) {
    json out = json::array();
    for (const char* t : list) out.push_back(t);
    return out;
}

json basics_json() {
    return json{{"nickname", "小满"}, {"birthDate", "1998-04-12"}, {"gender", "male"}, {"partnerGender", "female"}};
}

struct Onboarding : SignedInWithCharacters {
    void add_endpoints(DevService& service) override {
        onboarding = std::make_unique<DevOnboarding>(add_onboarding_endpoints(service));
    }
    void SetUp() override {
        SignedInWithCharacters::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(program->shell.create_window(named_window("onboarding")));
        program->shell.windows.at("onboarding").size = {1080, 960};
        hold(fresh_account());
    }

    static account::Account fresh_account() {
        account::Account a;
        a.id = new_uuid_v7_hex();
        a.display_name = "new.player";
        return a;
    }
    static account::Account ready_account() {
        auto a = fresh_account();
        a.nickname = "小满";
        a.birth_date = "1998-04-12";
        a.gender = account::Gender::male;
        a.current_character_id = std::string(kDevRain);
        return a;
    }
    void hold(std::optional<account::Account> account) {
        auto slot = app->core().account.slot.lock();
        ASSERT_TRUE(slot);
        **slot = std::move(account);
    }
    account::Account held() { return account::verified_profile(app->core().account).value(); }

    std::string invoke(std::string command, json args = json::object(), std::string label = "onboarding") {
        return program->invoke(std::move(label), std::move(command), std::move(args));
    }
    json answer(std::string command, json args = json::object()) {
        const std::string out = invoke(std::move(command), std::move(args));
        if (out.starts_with("ok ")) return json::parse(out.substr(3));
        return out;
    }
    std::size_t clip_requests() const {
        std::size_t n = 0;
        for (const auto& r : service->requests()) n += r.path.starts_with("/dev/intro/");
        return n;
    }
    // The entrance's log lines, for a failure's message.
    std::string entrance_log() const {
        std::string out;
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path() / "work" / "logs", ec)) {
            if (!entry.is_regular_file()) continue;
            std::istringstream lines(read_file(entry.path()).value_or(""));
            for (std::string line; std::getline(lines, line);)
                if (line.find("entrance") != std::string::npos) out += line + "\n";
        }
        return out;
    }
    std::filesystem::path intro_cache() const { return root.path() / "work" / "cache" / "intro"; }

    std::unique_ptr<DevOnboarding> onboarding;
};

TEST_F(Onboarding, ViewShowsBasicsOnlyWhenNicknameBirthDateAndGenderAreHeld) {
    struct Case {
        const char* name;
        std::function<void(account::Account&)> change;
        json basics;
    };
    const Case cases[] = {
        {"fresh", [](account::Account&) {}, nullptr},
        {"no gender", [](account::Account& a) { a.nickname = "小满"; a.birth_date = "1998-04-12"; }, nullptr},
        {"no partner", [](account::Account& a) {
             a.nickname = "小满"; a.birth_date = "1998-04-12"; a.gender = account::Gender::other; },
         json{{"nickname", "小满"}, {"birthDate", "1998-04-12"}, {"gender", "other"}, {"partnerGender", nullptr}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = fresh_account();
        c.change(a);
        hold(a);
        EXPECT_EQ(answer("onboarding_view"),
                  (json{{"basics", c.basics}, {"displayName", "new.player"}, {"familyName", nullptr}, {"selected", nullptr}}));
    }
    // The members keep the view's layout, the basics theirs.
    EXPECT_EQ(invoke("onboarding_view"),
              R"(ok {"basics":{"nickname":"小满","birthDate":"1998-04-12","gender":"other","partnerGender":null},)"
              R"("displayName":"new.player","familyName":null,"selected":null})");
    EXPECT_EQ(invoke("onboarding_view", {}, "pet"), kOnboardingWindowOnly);
    hold(std::nullopt);
    EXPECT_EQ(invoke("onboarding_view"), "error 尚未取得已验证的账号资料。");
    EXPECT_EQ(invoke("questionnaire"), "error 尚未取得已验证的账号资料。");
}

TEST_F(Onboarding, FitWindowClipsToTheScaledUnionOfTheCloud) {
    const json rect40 = json::array({0, 0, 10, 1});
    json forty = json::array(), forty_one = json::array();
    for (int i = 0; i < 40; ++i) forty.push_back(rect40);
    forty_one = forty;
    forty_one.push_back(rect40);
    struct Case {
        const char* name;
        json args;
        shell::PhysicalSize inner;
        std::string want;
        std::optional<std::vector<shell::Rect>> shape;
    };
    const Case cases[] = {
        {"width 0", {{"width", 0}, {"height", 10}, {"rects", json::array()}}, {100, 100}, "error 云的形状不合法。", {}},
        {"40 at height 10", {{"width", 10}, {"height", 10}, {"rects", forty}}, {10, 10}, "ok null",
         std::vector<shell::Rect>(40, {0, 0, 10, 1})},
        {"41 at height 10", {{"width", 10}, {"height", 10}, {"rects", forty_one}}, {10, 10}, "error 云的形状不合法。", {}},
        {"empty rectangle", {{"width", 10}, {"height", 10}, {"rects", rects({{5, 0, 5, 10, 0}})}}, {10, 10},
         "error 云的形状超出窗口。", {}},
        {"past the edge", {{"width", 10}, {"height", 10}, {"rects", rects({{0, 0, 11, 10, 0}})}}, {10, 10},
         "error 云的形状超出窗口。", {}},
        {"touching edges", {{"width", 10}, {"height", 10}, {"rects", rects({{0, 0, 10, 10, 0}})}}, {10, 10}, "ok null",
         std::vector<shell::Rect>{{0, 0, 10, 10}}},
        {"nothing", {{"width", 10}, {"height", 10}, {"rects", json::array()}}, {10, 10}, "ok null",
         std::vector<shell::Rect>{}},
        {"doubled", {{"width", 540}, {"height", 480}, {"rects", rects({{10, 20, 31, 41, 0}})}}, {1080, 960}, "ok null",
         std::vector<shell::Rect>{{20, 40, 42, 42}}},
        {"halves away from zero", {{"width", 400}, {"height", 300}, {"rects", rects({{10, 20, 30, 40, 0}})}}, {500, 375},
         "ok null", std::vector<shell::Rect>{{13, 25, 25, 25}}},
        {"five numbers", {{"width", 10}, {"height", 10}, {"rects", rects({{0, 0, 1, 1, 1}}, 5)}}, {10, 10},
         "error invalid args `rects` for command `onboarding_fit_window`: expected arrays of four unsigned 32-bit "
         "integers", {}},
        {"negative", {{"width", 10}, {"height", 10}, {"rects", rects({{-1, 0, 1, 1, 0}})}}, {10, 10},
         "error invalid args `rects` for command `onboarding_fit_window`: expected arrays of four unsigned 32-bit "
         "integers", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& window = program->shell.windows.at("onboarding");
        window.physical_shape.reset();
        window.size = c.inner;
        EXPECT_EQ(invoke("onboarding_fit_window", c.args), c.want);
        EXPECT_EQ(program->shell.windows.at("onboarding").physical_shape, c.shape);
    }
    EXPECT_EQ(invoke("onboarding_fit_window", cases[1].args, "pet"), kOnboardingWindowOnly);
}

TEST_F(Onboarding, SaveBasicsChecksSendsAndHoldsWhatTheServiceSaved) {
    struct Case {
        const char* name;
        json args;
        std::optional<DevReply> scripted;
        std::string want;
        bool sent;
    };
    const json saved_other = {{"nickname", "别人"}, {"birthDate", "1998-04-12"}, {"gender", "male"}, {"partnerGender", "female"}};
    const Case cases[] = {
        {"wants out of order", {{"basics", basics_json()}, {"familyName", ""}, {"wants", texts({"romance", "company"})}}, {},
         "error 想在这里找到什么，至少选一个。", false},
        {"wants repeated", {{"basics", basics_json()}, {"familyName", ""}, {"wants", texts({"company", "company"})}}, {},
         "error 想在这里找到什么，至少选一个。", false},
        {"wants empty", {{"basics", basics_json()}, {"familyName", ""}, {"wants", json::array()}}, {},
         "error 想在这里找到什么，至少选一个。", false},
        {"unknown want", {{"basics", basics_json()}, {"familyName", ""}, {"wants", texts({"money"})}}, {},
         "error invalid args `wants` for command `onboarding_save_basics`: expected one of company, romance, flirt, "
         "growth, curious", false},
        {"extra member", {{"basics", with(basics_json(), "age", 3)}, {"familyName", ""}}, {},
         "error invalid args `basics` for command `onboarding_save_basics`: unknown field `age`", false},
        {"expired", {{"basics", basics_json()}, {"familyName", ""}}, DevReply::error(403, "forbidden"),
         "error 账号登录已过期，请重新登录。", true},
        {"refused", {{"basics", basics_json()}, {"familyName", ""}}, DevReply::error(422, "invalid"),
         "error 个人资料不符合账号服务要求，请检查称呼、生日与性别。", true},
        {"gone", {{"basics", basics_json()}, {"familyName", ""}}, DevReply::error(404, "gone"),
         "error 账号服务未能保存个人资料（HTTP 404）。", true},
        {"mismatch", {{"basics", basics_json()}, {"familyName", ""}}, DevReply::json(200, saved_other),
         "error 账号服务保存的个人资料与本次填写不一致。", true},
        {"null family for a name", {{"basics", basics_json()}, {"familyName", "林"}},
         DevReply::json(200, with(basics_json(), "familyName", nullptr)),
         "error 账号服务保存的个人资料与本次填写不一致。", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->clear_requests();
        if (c.scripted) service->script("POST", "/api/account/profile", *c.scripted);
        EXPECT_EQ(invoke("onboarding_save_basics", c.args), c.want);
        EXPECT_EQ(service->count("POST", "/api/account/profile"), c.sent ? 1u : 0u);
        EXPECT_FALSE(held().nickname);
    }

    // Blanks around the family name are not sent; the wants go in order.
    EXPECT_EQ(invoke("onboarding_save_basics",
                     {{"basics", basics_json()}, {"familyName", "  林 "}, {"wants", texts({"company", "curious"})}}),
              "ok null");
    EXPECT_EQ(onboarding->profile().dump(),
              R"({"birthDate":"1998-04-12","familyName":"林","gender":"male","nickname":"小满","partnerGender":"female","wants":["company","curious"]})");
    const auto a = held();
    EXPECT_EQ(a.nickname, "小满");
    EXPECT_EQ(a.family_name, "林");
    EXPECT_EQ(a.partner_gender, account::Gender::female);

    // No wants sends none; an empty family name matches a saved null.
    service->script("POST", "/api/account/profile", DevReply::json(200, with(basics_json(), "familyName", nullptr)));
    EXPECT_EQ(invoke("onboarding_save_basics", {{"basics", basics_json()}, {"familyName", "   "}}), "ok null");
    EXPECT_FALSE(held().family_name);
    EXPECT_EQ(invoke("onboarding_save_basics", {{"basics", basics_json()}, {"familyName", ""}}), "ok null");
    EXPECT_FALSE(onboarding->profile().contains("wants"));
}

TEST_F(Onboarding, NameCharacterChecksBeforeSendingAndAnswersTheRefresh) {
    struct Case {
        const char* name;
        std::string id;
        std::string character_name;
        std::optional<DevReply> scripted;
        std::string want;
    };
    const std::string upper = "0193C0DE0A0170008000000000000001";
    const std::string v4 = "0193c0de0a0140008000000000000001";
    const Case cases[] = {
        {"upper-case id", upper, "阿雨", {}, "error 人物 ID 无效。"},
        {"version 4", v4, "阿雨", {}, "error 人物 ID 无效。"},
        {"blank name", std::string(kDevRain), " 阿雨", {}, "error 名字要 1–40 个字，首尾不留空白。"},
        {"extra member", std::string(kDevRain), "阿雨", DevReply::json(200, json{{"name", "阿雨"}, {"id", 1}}),
         "error 账号服务返回了无效的人物名字。"},
        {"other name", std::string(kDevRain), "阿雨", DevReply::json(200, json{{"name", "阿雪"}}),
         "error 账号服务保存的人物名字与本次填写不一致。"},
        {"gone", std::string(kDevRain), "阿雨", DevReply::error(404, "gone"), "error 这个人物已经不在了，请重新选择。"},
        {"expired", std::string(kDevRain), "阿雨", DevReply::error(401, "x"), "error 账号登录已过期，请重新登录。"},
    };
    const std::string path = "/api/characters/" + std::string(kDevRain) + "/name";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->clear_requests();
        if (c.scripted) service->script("POST", path, *c.scripted);
        EXPECT_EQ(invoke("onboarding_name_character", {{"characterId", c.id}, {"name", c.character_name}}), c.want);
        EXPECT_EQ(service->count("POST", path), c.scripted ? 1u : 0u);
    }
    EXPECT_EQ(invoke("onboarding_name_character", {{"characterId", kDevRain}, {"name", "阿雨"}}), "ok null");
    EXPECT_EQ(onboarding->name(kDevRain), "阿雨");

    // The refresh fails after the save: its text answers, the name stays saved.
    service->script("GET", "/api/characters", DevReply::error(503, "unavailable"));
    const std::string refreshed = invoke("onboarding_name_character", {{"characterId", kDevRain}, {"name", "小雨点"}});
    EXPECT_TRUE(refreshed.starts_with("error ")) << refreshed;
    EXPECT_EQ(onboarding->name(kDevRain), "小雨点");
}

TEST_F(Onboarding, IntroCachesEachClipOnceWhateverItsQuery) {
    const std::string path = "/api/characters/" + std::string(kDevRain) + "/intro";
    EXPECT_EQ(invoke("onboarding_intro", {{"characterId", "0193C0DE0A0170008000000000000001"}}), "error 人物 Id 无效。");
    EXPECT_EQ(service->count("POST", path), 0u);

    onboarding->hold_intro(1);
    const json first = answer("onboarding_intro", {{"characterId", kDevRain}});
    ASSERT_TRUE(first.is_object()) << first;
    EXPECT_EQ(first["ready"], false);
    ASSERT_EQ(first["lines"].size(), 2u);
    const auto& line = first["lines"][0];
    EXPECT_EQ(line["step"], 0);
    EXPECT_EQ(line["text"], "你好呀，终于见到你了。");
    const std::string clip = line["audioPath"].get<std::string>();
    EXPECT_EQ(std::filesystem::path(clip),
              intro_cache() / onboarding::intro::clip_file_name(kDevRain, 0, service->url() + "/dev/intro/intro-0.mp3"));
    EXPECT_EQ(read_file(clip).value(), read_file(dev_media_dir() / "intro-0.mp3").value());
    EXPECT_EQ(clip_requests(), 2u);

    // The second call's addresses differ only in their query: nothing is fetched.
    const std::string written = invoke("onboarding_intro", {{"characterId", kDevRain}});
    // The script keeps its declared layout: lines before ready, and in a
    // line step, text, reply, audioPath.
    EXPECT_TRUE(written.starts_with(R"(ok {"lines":[{"step":0,"text":")")) << written;
    const auto reply_at = written.find(R"(","reply":")");
    const auto audio_at = written.find(R"(","audioPath":)");
    EXPECT_LT(reply_at, audio_at) << written;
    EXPECT_LT(audio_at, written.find(R"(},{"step":1,)")) << written;
    EXPECT_TRUE(written.ends_with(R"(],"ready":true})")) << written;
    const json second = json::parse(written.substr(3));
    EXPECT_EQ(second["ready"], true);
    EXPECT_EQ(second["lines"][0]["audioPath"], clip);
    EXPECT_EQ(clip_requests(), 2u);
}

TEST_F(Onboarding, IntroLinesLoseOnlyTheirAudioWhenAClipFails) {
    const std::string path = "/api/characters/" + std::string(kDevAsh) + "/intro";
    const std::string clip_url = service->url() + "/dev/intro/other.mp3";
    const auto script = [&](std::vector<json> lines) {
        service->script("POST", path, DevReply::json(200, json{{"lines", lines}, {"ready", true}}));
    };
    const auto line = [](int step, json url) {
        json l{{"step", step}, {"text", "t"}, {"reply", "r"}};
        if (!url.is_null()) l["audioUrl"] = url;
        return l;
    };
    struct Case {
        const char* name;
        std::optional<DevReply> clip;
        json url;
        bool audio;
    };
    const Case cases[] = {
        {"exactly 4 MiB", DevReply::text(200, std::string(onboarding::intro::kClipLimit, 'a'), "audio/mpeg"),
         clip_url + "?a", true},
        {"one byte over", DevReply::text(200, std::string(onboarding::intro::kClipLimit + 1, 'a'), "audio/mpeg"),
         clip_url + "?b", false},
        {"404", DevReply::error(404, "gone"), clip_url + "?c", false},
        {"empty", DevReply::text(200, "", "audio/mpeg"), clip_url + "?d", false},
        {"plain http elsewhere", {}, "http://example.com/a.mp3", false},
        {"no clip", {}, "", false},
    };
    int step = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.clip) service->script("GET", "/dev/intro/other.mp3", *c.clip);
        const std::size_t before = clip_requests();
        script({line(step, c.url), line(step + 1, service->url() + "/dev/intro/intro-1.mp3")});
        const json got = answer("onboarding_intro", {{"characterId", kDevAsh}});
        ASSERT_TRUE(got.is_object()) << got;
        EXPECT_EQ(got["lines"][0]["audioPath"].is_string(), c.audio);
        EXPECT_TRUE(got["lines"][1]["audioPath"].is_string());
        EXPECT_EQ(clip_requests() - before, (c.clip ? 1u : 0u) + 1u);
        step += 2;
    }

    struct Bad {
        const char* name;
        json reply;
    };
    const Bad bad[] = {
        {"null audio", json{{"lines", json::array({with(line(0, ""), "audioUrl", nullptr)})}, {"ready", true}}},
        {"step 256", json{{"lines", json::array({line(256, nullptr)})}, {"ready", true}}},
        {"no ready", json{{"lines", json::array()}}},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        service->script("POST", path, DevReply::json(200, b.reply));
        EXPECT_EQ(invoke("onboarding_intro", {{"characterId", kDevAsh}}), "error 开场对白数据格式错误。");
    }
}

TEST_F(Onboarding, TheCreationsAreTheServicesAnswerForTheOnboardingAndGameWindows) {
    EXPECT_EQ(invoke("creations", json::object()), "ok []");
    EXPECT_EQ(invoke("creations", json::object(), "game"), "ok []");
    EXPECT_EQ(invoke("creations", json::object(), "pet"), "error 这个窗口不能调用。");
    const json own = json::array({{{"id", "0193c0de0b0170008000000000000901"}, {"published", true}}});
    service->script("GET", "/api/creations", DevReply::json(200, own));
    EXPECT_EQ(invoke("creations", json::object()), "ok " + own.dump());
    service->script("GET", "/api/creations", DevReply::error(500, "broken"));
    EXPECT_TRUE(invoke("creations", json::object()).starts_with("error ")) << "a refused list is the window's error";
}

TEST_F(Onboarding, QuestionnaireAndPersonaSavesReachTheService) {
    EXPECT_EQ(invoke("save_questionnaire", {{"answers", json{{"hobbies", texts({"music"})}}}}, "game"),
              "error 这个窗口不能调用。");
    EXPECT_TRUE(invoke("save_questionnaire", {{"answers", json::array()}}).starts_with("error invalid args `answers`"));
    EXPECT_TRUE(invoke("save_questionnaire", {{"answers", json{{"hobbies", "music"}}}}).starts_with("error invalid args"));
    EXPECT_EQ(service->count("POST", "/api/account/questionnaire"), 0u);

    const json answers{{"evening", texts({"home"})}, {"hobbies", texts({"music", "books"})}};
    EXPECT_EQ(invoke("save_questionnaire", {{"answers", answers}}), "ok null");
    EXPECT_EQ(onboarding->questionnaire(), answers);
    EXPECT_EQ(program->invoke("game", "questionnaire"), "ok " + answers.dump());
    EXPECT_EQ(invoke("questionnaire", {}, "pet"), "error 这个窗口不能调用。");

    // A refused save keeps the answers held before.
    service->script("POST", "/api/account/questionnaire", DevReply::error(500, "broken"));
    EXPECT_TRUE(invoke("save_questionnaire", {{"answers", json::object()}}).starts_with("error "));
    EXPECT_EQ(answer("questionnaire"), answers);

    const json survey = answer("survey");
    ASSERT_TRUE(survey.is_object()) << survey;
    EXPECT_EQ(survey["questions"].size(), 3u);

    // Whatever the page passes reaches the service exactly as given, a record
    // without the keys the pages write or a value that is no record at all:
    // the service judges it. Only an oversized value stays here.
    const json persona{{"talkStyle", "gentle"}, {"bond", "friend"}, {"role", ""}, {"voice", ""},
                       {"custom", {{"speech", ""}, {"examples", json::array({{{"user", "早"}, {"her", "早呀"}}})},
                                   {"personality", ""}, {"background", ""}, {"relationship", ""},
                                   {"nickname", "阿满"}, {"notes", ""}, {"kept", true}}}};
    EXPECT_EQ(invoke("save_persona", {{"character", "not-an-id"}, {"persona", persona}}), "error 人物 ID 无效。");
    EXPECT_TRUE(invoke("save_persona",
                       {{"character", kDevRain}, {"persona", std::string(onboarding::kPersonaByteLimit, 'x')}})
                    .starts_with("error invalid args `persona` for command `save_persona`: the persona is larger"));
    EXPECT_EQ(onboarding->persona(kDevRain), std::nullopt);
    for (const json& other :
         {json{{"bond", "enemy"}}, json(7), json(nullptr), json("gentle"), json::array({1, 2})}) {
        SCOPED_TRACE(other.dump());
        EXPECT_EQ(invoke("save_persona", {{"character", kDevRain}, {"persona", other}}), "ok null");
        EXPECT_EQ(onboarding->persona(kDevRain), other);
    }
    // The service's refusal of such a value is the page's answer.
    const auto path = "/api/characters/" + std::string(kDevRain) + "/persona";
    service->script("POST", path, DevReply::error(422, "invalid_persona"));
    EXPECT_TRUE(invoke("save_persona", {{"character", kDevRain}, {"persona", 7}}).starts_with("error "));
    EXPECT_EQ(onboarding->persona(kDevRain), json::array({1, 2}));
    EXPECT_EQ(invoke("save_persona", {{"character", kDevRain}, {"persona", persona}}), "ok null");
    EXPECT_EQ(onboarding->persona(kDevRain), persona);
}

TEST_F(Onboarding, FinishRefusesWhenIncompleteThenShowsThePetClosesAndStartsTheEntrance) {
    auto no_character = ready_account();
    no_character.current_character_id.reset();
    hold(no_character);
    program->shell.calls.clear();
    EXPECT_EQ(invoke("onboarding_finish"), "error 请先填写基本信息并选择人物。");
    EXPECT_TRUE(program->shell.windows.contains("onboarding"));
    EXPECT_FALSE(program->shell.windows.at("pet").visible);
    EXPECT_TRUE(program->shell.calls.empty());

    EXPECT_TRUE(invoke("onboarding_finish", {{"bond", "enemy"}}).starts_with("error invalid args `bond`"));

    // The meeting's choice puts her in the account and on the pet.
    ASSERT_EQ(invoke("select_character", {{"characterId", kDevRain}}), "ok null");
    program->shell.calls.clear();
    EXPECT_EQ(invoke("onboarding_finish", {{"bond", json::object({{"romance", nullptr}})}}), "ok null");
    EXPECT_FALSE(program->shell.windows.contains("onboarding"));
    EXPECT_TRUE(program->shell.windows.at("pet").visible);
    const auto& calls = program->shell.calls;
    const auto at = [&](std::string_view prefix) {
        return std::ranges::find_if(calls, [&](const std::string& c) { return c.starts_with(prefix); }) - calls.begin();
    };
    EXPECT_LT(at("close onboarding"), std::ssize(calls));
    // The entrance task ran for onboarding with the bond; whether its window
    // opens is the entrance's own affair (here it has no copy catalogue).
    const auto started = [&] {
        const std::string log = entrance_log();
        return log.find(R"("bond":"romance")") != std::string::npos &&
               log.find(R"("source":"onboarding")") != std::string::npos;
    };
    EXPECT_TRUE(program->pump(started)) << entrance_log();
}

}  // namespace
}  // namespace tulv::testing
