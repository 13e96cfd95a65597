// The game window's profile commands end to end inside one test process:
// the command router with its window rules, the real HTTP client over real
// sockets to the development service with a session of its own, the
// verified account in memory, the character catalogue and the caches on
// disk, and the fake shell's windows and asset list.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>

#include "account/verified_account.h"
#include "app/contexts.h"
#include "base/read_file.h"
#include "characters/catalog.h"
#include "core/state.h"
#include "net/service_call.h"
#include "onboarding/context.h"
#include "onboarding/voice_sample.h"
#include "settings/locale_store.h"
#include "shell/config.h"
#include "support/dev_service.h"
#include "support/dev_service_account.h"
#include "support/dev_service_characters.h"
#include "support/dev_service_conversation.h"
#include "support/dev_service_onboarding.h"
#include "support/dev_service_profile.h"
#include "support/in_process_app.h"
#include "support/signed_in_app.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using nlohmann::json;

constexpr std::string_view kWindowRefused = "error 这个窗口不能调用。";
constexpr std::string_view kBadId = "error 人物 ID 无效。";
constexpr std::string_view kEmail = "profile.player@example.com";
constexpr std::string_view kRainRoom = "0193c0de0b0170008000000000000108";

Task<void> no_wait() { co_return; }

// The waits between two polls of a sample pass at once and are counted.
class CountedWaits final : public onboarding::PollWait {
public:
    explicit CountedWaits(std::atomic<int>& waits) : m_waits(waits) {}
    Task<void> wait(std::chrono::steady_clock::duration duration) override {
        if (duration == std::chrono::seconds(2)) ++m_waits;
        return no_wait();
    }

private:
    std::atomic<int>& m_waits;
};

// A player signed in with a session of the development service's own (so
// that the account behind it answers), the service keeping its store in a
// folder, the game window open. Either side can be stopped and started
// again on its folder.
struct Profile : SignedInProcess {
    void SetUp() override {
        start_service();
        token = accounts->open_session(kEmail);
        start_program();
    }
    void TearDown() override {
        SignedInProcess::TearDown();
        service.reset();
    }

    void start_service() {
        service = DevService::start({.data_dir = service_dir.path()}).value();
        accounts = std::make_unique<DevAccounts>(add_account_endpoints(*service));
        add_character_endpoints(*service);
        onboarding = std::make_unique<DevOnboarding>(add_onboarding_endpoints(*service));
        add_profile_endpoints(*service);
        route_to_dev_service(root.path(), *service);
    }
    void start_program() {
        program = std::make_unique<InProcessApp>(root.path(), nullptr, [this](InProcessApp& made, AppGiven& given) {
            give_media_client(made, given);
            given.parts.poll_wait = std::make_shared<CountedWaits>(waits);
        });
        app = program->app.get();
        const auto signed_in = sign_in_with_real_clients(*program, root.path(), *service);
        ASSERT_TRUE(signed_in) << signed_in.error();
        app->core().service.set(dev_session_service(root.path(), app->core().routes, app->core().logger, program->runtime.executor(),
                                             net::make_client(program->runtime.executor(), net::service_client_config()).value(),
                                             service->url(), token));
        ASSERT_TRUE(program->shell.create_window(named_window("game")));
        auto pet = shell::config::pet_window();
        pet.visible = false;
        ASSERT_TRUE(program->shell.create_window(pet));
        hold(ready_account());
    }

    account::Account ready_account() const {
        account::Account a;
        a.id = accounts->account_id(kEmail);
        a.display_name = "profile.player";
        a.nickname = "小满";
        a.birth_date = "1998-04-12";
        a.gender = account::Gender::male;
        a.content_level_max = 2;
        return a;
    }
    void hold(std::optional<account::Account> account) {
        auto slot = app->core().account.slot.lock();
        ASSERT_TRUE(slot);
        **slot = std::move(account);
    }
    account::Account held() { return account::verified_profile(app->core().account).value(); }
    void show(std::optional<std::string> character) {
        ASSERT_TRUE(core::change_state(app->core(), [&](core::AppSnapshot& s) { s.characterId = character; }));
    }
    std::optional<std::string> shown() { return core::read_state(app->core()).value().characterId; }
    DevPlayer saved() const { return service->players().get(accounts->account_id(kEmail)); }

    std::string invoke(std::string command, json args = json::object(), std::string label = "game") {
        return program->invoke(std::move(label), std::move(command), std::move(args));
    }
    json answer(std::string command, json args = json::object()) {
        const std::string out = invoke(std::move(command), std::move(args));
        EXPECT_TRUE(out.starts_with("ok ")) << out;
        return out.starts_with("ok ") ? json::parse(out.substr(3)) : json(out);
    }
    std::vector<std::string> catalogue_names() {
        std::vector<std::string> names;
        const auto entries = characters::catalog::load_catalog(root.path()).value();
        for (const auto& entry : entries) names.push_back(entry.name);
        return names;
    }
    std::size_t sent(std::string_view method, const std::string& path) const { return service->count(method, path); }

    TempDir service_dir;
    std::unique_ptr<DevAccounts> accounts;
    std::unique_ptr<DevOnboarding> onboarding;
    std::string token;
    std::atomic<int> waits{0};
};

std::string character_path(std::string_view character, std::string_view rest) {
    return "/api/characters/" + std::string(character) + std::string(rest);
}

TEST_F(Profile, NamesAnswerTheNicknameOnlyWithCompleteBasics) {
    struct Case {
        const char* name;
        std::function<void(account::Account&)> change;
        json want;
    };
    const Case cases[] = {
        {"complete", [](account::Account& a) { a.family_name = "林"; }, {{"nickname", "小满"}, {"familyName", "林"}}},
        {"no family name", [](account::Account&) {}, {{"nickname", "小满"}, {"familyName", ""}}},
        {"no birth date", [](account::Account& a) { a.birth_date.reset(); }, {{"nickname", ""}, {"familyName", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = ready_account();
        c.change(a);
        hold(a);
        EXPECT_EQ(answer("account_names"), c.want);
    }
    EXPECT_EQ(invoke("account_names", {}, "onboarding"), kWindowRefused);
    hold(std::nullopt);
    EXPECT_EQ(invoke("account_names"), "error 尚未取得已验证的账号资料。");
}

TEST_F(Profile, SaveNamesTrimsSendsTheHeldBasicsAndKeepsWhatTheServiceSaved) {
    const std::string path = "/api/account/profile";
    struct Case {
        const char* name;
        std::function<void(account::Account&)> change;
        json args;
        std::optional<DevReply> scripted;
        std::string want;
    };
    const json echo_other = {{"nickname", "别人"}, {"birthDate", "1998-04-12"}, {"gender", "male"},
                             {"partnerGender", nullptr}, {"familyName", nullptr}};
    const Case cases[] = {
        {"no birth date", [](account::Account& a) { a.birth_date.reset(); },
         {{"nickname", "阿满"}, {"familyName", ""}}, {}, "error 还没有填过入门资料。"},
        {"only blanks", [](account::Account&) {}, {{"nickname", " \u3000 "}, {"familyName", ""}}, {},
         "error 名字要 1–40 个字，首尾不留空白。"},
        {"another name echoed", [](account::Account&) {}, {{"nickname", "阿满"}, {"familyName", ""}},
         DevReply::json(200, echo_other), "error 账号服务保存的个人资料与本次填写不一致。"},
        {"session gone", [](account::Account&) {}, {{"nickname", "阿满"}, {"familyName", ""}},
         DevReply::error(401, "session_invalid"), "error 账号登录已过期，请重新登录。"},
        {"family name missing", [](account::Account&) {}, {{"nickname", "阿满"}}, {},
         "error invalid args `familyName` for command `save_names`: command save_names missing required key familyName"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->clear_requests();
        auto a = ready_account();
        c.change(a);
        hold(a);
        if (c.scripted) service->script("POST", path, *c.scripted);
        EXPECT_EQ(invoke("save_names", c.args), c.want);
        EXPECT_EQ(sent("POST", path), c.scripted ? 1u : 0u);
        EXPECT_EQ(held().nickname, a.nickname) << "the held account is unchanged";
    }

    auto a = ready_account();
    a.partner_gender = account::Gender::female;
    hold(a);
    EXPECT_EQ(answer("save_names", {{"nickname", "  阿满 "}, {"familyName", " "}}),
              (json{{"nickname", "阿满"}, {"familyName", ""}}));
    // The basics go as held, the nickname trimmed, no wishes at all.
    EXPECT_EQ(saved().profile, (json{{"nickname", "阿满"}, {"birthDate", "1998-04-12"}, {"gender", "male"},
                                     {"partnerGender", "female"}, {"familyName", ""}}));
    EXPECT_EQ(held().nickname, "阿满");
    EXPECT_EQ(held().family_name.value_or("none"), "");
    EXPECT_EQ(answer("save_names", {{"nickname", "阿满"}, {"familyName", "林"}}),
              (json{{"nickname", "阿满"}, {"familyName", "林"}}));
    EXPECT_EQ(held().family_name, "林");
    EXPECT_EQ(answer("account_names"), (json{{"nickname", "阿满"}, {"familyName", "林"}}));
    // Both answers name the nickname first, as the pages read them.
    EXPECT_EQ(invoke("account_names"), R"(ok {"nickname":"阿满","familyName":"林"})");
    EXPECT_EQ(invoke("save_names", {{"nickname", "阿满"}, {"familyName", "王"}}),
              R"(ok {"nickname":"阿满","familyName":"王"})");
}

TEST_F(Profile, ContentLevelReadsTheServiceAndLeavesTheHeldAccount) {
    service->players().change(accounts->account_id(kEmail), [](DevPlayer& p) { p.content_level = 1; });
    EXPECT_EQ(answer("content_level"), (json{{"level", 1}, {"max", 2}}));
    EXPECT_EQ(held().content_level, 0);
    service->script("GET", "/api/account", DevReply::json(200, json{{"id", "x"}}));
    EXPECT_EQ(invoke("content_level"), "error 账号服务返回了无效的账号资料。");
    EXPECT_EQ(invoke("content_level", {}, "pet"), kWindowRefused);
}

TEST_F(Profile, SetContentLevelRefusesBadNumbersBeforeSending) {
    const std::string path = "/api/account/content-level";
    for (const json& level : {json(3.5), json(-1), json(256), json("1")}) {
        SCOPED_TRACE(level.dump());
        const std::string out = invoke("set_content_level", {{"level", level}});
        EXPECT_TRUE(out.starts_with("error invalid args `level` for command `set_content_level`")) << out;
    }
    EXPECT_EQ(invoke("set_content_level", {{"level", 1}}, "pet"), kWindowRefused);
    EXPECT_EQ(sent("POST", path), 0u);
    // Above the maximum the service decides, and refuses.
    const std::string refused = invoke("set_content_level", {{"level", 200}});
    EXPECT_TRUE(refused.starts_with("error ")) << refused;
    EXPECT_EQ(sent("POST", path), 1u);
    EXPECT_FALSE(saved().content_level);
    EXPECT_EQ(held().content_level, 0);
}

TEST_F(Profile, SetContentLevelStoresRefreshesAndTakesAwayACharacterTheLevelDrops) {
    service->players().change(accounts->account_id(kEmail), [](DevPlayer& p) { p.character = std::string(kDevAsh); });
    show(std::string(kDevAsh));

    // Level 1 still offers her: the account keeps her, she stays.
    EXPECT_EQ(answer("set_content_level", {{"level", 1}}), (json{{"level", 1}, {"max", 2}}));
    EXPECT_EQ(held().content_level, 1);
    EXPECT_EQ(held().current_character_id, std::string(kDevAsh));
    EXPECT_EQ(catalogue_names(), (std::vector<std::string>{"小雨", "阿树", "星野"}));
    EXPECT_EQ(shown(), std::string(kDevAsh));

    // Level 2 does not: the account has no current character and she goes.
    EXPECT_EQ(answer("set_content_level", {{"level", 2}}), (json{{"level", 2}, {"max", 2}}));
    EXPECT_EQ(saved().content_level, 2);
    EXPECT_EQ(held().content_level, 2);
    EXPECT_FALSE(held().current_character_id);
    EXPECT_EQ(catalogue_names(), (std::vector<std::string>{"小雨", "星野"}));
    EXPECT_FALSE(shown());
}

TEST_F(Profile, SetContentLevelLeavesTheShownCharacterWhileTheAccountKeepsOne) {
    // The account's current one differs from the one shown: nothing happens to her.
    service->players().change(accounts->account_id(kEmail), [](DevPlayer& p) { p.character = std::string(kDevRain); });
    show(std::string(kDevAsh));
    EXPECT_EQ(answer("set_content_level", {{"level", 2}}), (json{{"level", 2}, {"max", 2}}));
    EXPECT_EQ(held().current_character_id, std::string(kDevRain));
    EXPECT_EQ(shown(), std::string(kDevAsh));

    // A refresh that fails is the answer; the level is saved and held already.
    service->script("GET", "/api/characters", DevReply::error(503, "unavailable"));
    const std::string out = invoke("set_content_level", {{"level", 1}});
    EXPECT_TRUE(out.starts_with("error ")) << out;
    EXPECT_EQ(held().content_level, 1);
}

TEST_F(Profile, RoomIsStoredOnceAndAnsweredByItsAddress) {
    const std::string media = "/media/" + std::string(kRainRoom);
    EXPECT_EQ(invoke("character_room", {{"character", kDevRain}}),
              "error 还没有从服务端取得人物清单，请确认已登录并连上服务。");
    ASSERT_TRUE(invoke("list_characters").starts_with("ok "));

    struct Case {
        const char* name;
        std::string character;
        std::string label;
        std::string want;
    };
    const std::string address = program->shell.media_stream_base() + "/object/" + std::string(kRainRoom);
    const Case cases[] = {
        {"her room", std::string(kDevRain), "game", "ok \"" + address + "\""},
        {"again, from the cache", std::string(kDevRain), "game", "ok \"" + address + "\""},
        {"no room", std::string(kDevAsh), "game", "ok null"},
        {"not listed", "0193c0de0a0170008000000000000009", "game", "error 找不到所选人物，请重新选择。"},
        {"upper-case id", "0193C0DE0A0170008000000000000001", "game", std::string(kBadId)},
        {"pet window", std::string(kDevRain), "pet", std::string(kWindowRefused)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(invoke("character_room", {{"character", c.character}}, c.label), c.want);
    }
    EXPECT_EQ(sent("GET", media), 1u);
}

TEST_F(Profile, RenameTrimsChecksBeforeSendingAndRefreshesTheCatalogue) {
    const std::string path = character_path(kDevRain, "/name");
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "雨";
    struct Case {
        const char* name;
        std::string character;
        std::string new_name;
        std::string want;
        std::size_t sends;
    };
    const Case cases[] = {
        {"upper-case id", "0193C0DE0A0170008000000000000001", "阿雨", std::string(kBadId), 0},
        {"only blanks", std::string(kDevRain), "   ", "error 名字要 1–40 个字，首尾不留空白。", 0},
        {"41 characters", std::string(kDevRain), forty + "雨", "error 名字要 1–40 个字，首尾不留空白。", 0},
        {"40 characters in blanks", std::string(kDevRain), "  " + forty + "\u3000", "ok null", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->clear_requests();
        EXPECT_EQ(invoke("rename_character", {{"character", c.character}, {"name", c.new_name}}), c.want);
        EXPECT_EQ(sent("POST", path), c.sends);
    }
    EXPECT_EQ(onboarding->name(kDevRain, accounts->account_id(kEmail)), forty);
    EXPECT_EQ(catalogue_names().front(), forty);
    EXPECT_EQ(invoke("rename_character", {{"character", kDevRain}, {"name", "阿雨"}}, "onboarding"), kWindowRefused);
}

TEST_F(Profile, VoicesPassTheServiceAnswerThrough) {
    EXPECT_EQ(answer("voices", {{"character", kDevRain}}), (json{{"voices", {"warm", "bright"}}}));
    EXPECT_EQ(invoke("voices", {{"character", "0193C0DE0A0170008000000000000001"}}), kBadId);
    EXPECT_EQ(invoke("voices", {{"character", kDevRain}}, "pet"), kWindowRefused);
    EXPECT_EQ(sent("GET", character_path(kDevRain, "/voices")), 1u);
}

TEST_F(Profile, VoiceSampleWaitsWhileTheServiceMakesItThenCachesIt) {
    const std::string path = character_path(kDevRain, "/voice-sample");
    const auto file = onboarding::voice_sample::sample_dir(root.path()) / (std::string(kDevRain) + "-own-zh.mp3");

    // 202, 202, then the sample: three requests and two waits.
    EXPECT_EQ(answer("voice_sample", {{"character", kDevRain}, {"voice", nullptr}}), file.string());
    EXPECT_EQ(sent("GET", path), 3u);
    EXPECT_EQ(waits.load(), 2);
    EXPECT_EQ(read_file(file).value(), dev_voice_sample_bytes());
    struct stat info{};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(program->shell.asset_files, std::vector<std::string>{file.string()});
    for (const auto& request : service->requests()) {
        if (request.path != path) continue;
        EXPECT_EQ(request.query, "locale=zh");
    }

    // The same call again: the same path, its content written anew.
    write_file(file, "stale");
    EXPECT_EQ(answer("voice_sample", {{"character", kDevRain}}), file.string());
    EXPECT_EQ(read_file(file).value(), dev_voice_sample_bytes());
    EXPECT_EQ(sent("GET", path), 4u);

    // A voice of hers goes into the query and the file name.
    service->clear_requests();
    const auto warm = onboarding::voice_sample::sample_dir(root.path()) / (std::string(kDevRain) + "-warm-zh.mp3");
    EXPECT_EQ(answer("voice_sample", {{"character", kDevRain}, {"voice", "warm"}}), warm.string());
    EXPECT_EQ(service->requests().back().query, "locale=zh&voice=warm");
}

TEST_F(Profile, VoiceSampleFailuresEachHaveTheirText) {
    const std::string path = character_path(kDevRain, "/voice-sample");
    const std::string sixty_four(64, 'v');
    struct Case {
        const char* name;
        json voice;
        std::vector<DevReply> scripted;
        std::string want;
        std::size_t sends;
    };
    std::vector<DevReply> pending(30, DevReply::json(202, json{{"status", "pending"}}));
    const Case cases[] = {
        {"64 bytes, not hers", sixty_four, {}, "error voice_sample_unavailable", 1},
        {"65 bytes", sixty_four + "v", {}, "error 声音 Id 无效。", 0},
        {"empty", "", {}, "error 声音 Id 无效。", 0},
        {"a dot", "warm.mp3", {}, "error 声音 Id 无效。", 0},
        {"a slash", "../warm", {}, "error 声音 Id 无效。", 0},
        {"not ASCII", "wärm", {}, "error 声音 Id 无效。", 0},
        {"never ready", nullptr, pending, "error 样音还没读好，请稍后再试。", 30},
        {"server error", nullptr, {DevReply::error(500, "x")}, "error 样音没取到（HTTP 500）。", 1},
        {"no content", nullptr, {DevReply::text(204, "")}, "error 样音没取到（HTTP 204）。", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->clear_requests();
        waits = 0;
        for (const auto& reply : c.scripted) service->script("GET", path, reply);
        EXPECT_EQ(invoke("voice_sample", {{"character", kDevRain}, {"voice", c.voice}}), c.want);
        EXPECT_EQ(sent("GET", path), c.sends);
        if (c.sends == 30) {
            EXPECT_EQ(waits.load(), 30);
        }
    }
    EXPECT_EQ(invoke("voice_sample", {{"character", "0193C0DE0A0170008000000000000001"}}), kBadId);
    EXPECT_EQ(invoke("voice_sample", {{"character", kDevRain}}, "chat"), kWindowRefused);
    EXPECT_FALSE(std::filesystem::exists(onboarding::voice_sample::sample_dir(root.path())));
}

TEST_F(Profile, VoiceSampleTreatsALocaleThatCouldNameAPathAsUnset) {
    for (const char* tag : {"../zh", "zh/..", "zh_CN", ""}) {
        SCOPED_TRACE(tag);
        {
            auto locale = app->core().catalogue.state.locale.lock();
            ASSERT_TRUE(locale);
            **locale = std::string(tag);
        }
        EXPECT_EQ(invoke("voice_sample", {{"character", kDevRain}}), "error 玩家语言尚未设置。");
    }
    EXPECT_EQ(sent("GET", character_path(kDevRain, "/voice-sample")), 0u);
}

TEST_F(Profile, RenameAndTalkStyleSurviveARestartOfProgramAndService) {
    EXPECT_EQ(invoke("rename_character", {{"character", kDevRain}, {"name", "阿雨"}}), "ok null");
    const json persona = {{"talkStyle", "playful"}, {"bond", "friend"}};
    EXPECT_EQ(invoke("save_persona", {{"character", kDevRain}, {"persona", persona}}), "ok null");

    program->stop();
    program.reset();
    service.reset();
    std::filesystem::remove(characters::catalog::catalog_path(root.path()));
    start_service();
    start_program();

    const std::string listed = invoke("list_characters");
    ASSERT_TRUE(listed.starts_with("ok ")) << listed;
    EXPECT_EQ(catalogue_names().front(), "阿雨");
    auto read = net::service_call::await_service_request(net::Method::get, app->service(),
                                                          character_path(kDevRain, "/persona"), std::nullopt, std::nullopt);
    const auto kept = program->run(std::move(read));
    ASSERT_TRUE(kept && *kept) << (kept ? kept->error() : "no answer");
    EXPECT_EQ(**kept, persona);
}

}  // namespace
}  // namespace tulv::testing
