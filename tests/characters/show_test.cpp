// Showing the chosen character and choosing another: the shown file's
// reading and the remembered idle as tables, then against the development
// service with the real runtime, router and HTTP client on the fake
// platform: the warm start, the race of two shows, the statuses of a choice
// and taking a character off screen.
#include "characters/show.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/companion.h"
#include "shell/config.h"
#include "core/state.h"
#include "characters/asset_download.h"
#include "characters/context.h"
#include "characters/select.h"
#include "conversation/conversation.h"
#include "log/logger.h"
#include "net/http_client.h"
#include "support/dev_companion.h"
#include "support/dev_service.h"
#include "support/dev_service_account.h"
#include "support/dev_service_characters.h"
#include "support/in_process_app.h"
#include "support/signed_in_app.h"
#include "support/test_helpers.h"

namespace tulv::characters::show {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using playback::CharacterMedia;

constexpr std::string_view kShowRain = "0190a5b2c3d47abca123456789abcdef";

CharacterMedia two_idles() {
    CharacterMedia media;
    media.manifest.characterId = std::string(kShowRain);
    media.manifest.revision = 2;
    const auto idle = [](std::string id) {
        return manifest::IdleMedia{std::nullopt, "stand", {id, "https://cdn.example/" + id}};
    };
    media.manifest.framings = {{"near", {"h1", "https://cdn.example/h1"}, {idle("v1"), idle("v2")}},
                               {"far", {"h2", "https://cdn.example/h2"}, {idle("v3")}}};
    media.locale = "zh";
    media.reaction_cooldown = {{"double_click", 2.5}};
    media.reaction_effects = {{"double_click", true}};
    media.reply_linger = {4, 80};
    return media;
}

TEST(ReadShown, TakesBackWhatWasWrittenForThatCharacterOnly) {
    const std::string written = playback::write_shown(two_idles()).value();
    const auto read = read_shown(written, kShowRain);
    ASSERT_TRUE(read);
    EXPECT_EQ(playback::write_shown(*read).value(), written);

    json file = json::parse(written);
    const auto with = [&](const char* key, json value) {
        json changed = file;
        changed[key] = std::move(value);
        return changed.dump();
    };
    json without_locale = file;
    without_locale.erase("locale");
    json without_effects = file;
    without_effects.erase("reaction_effects");
    struct Case { const char* name; std::string text; std::string_view id; bool valid; };
    const Case cases[] = {
        {"null locale", with("locale", nullptr), kShowRain, true},
        {"another character", written, "0190a5b2c3d47abcb123456789abcdef", false},
        {"not JSON", "{\"manifest\":", kShowRain, false},
        {"no locale key", without_locale.dump(), kShowRain, false},
        {"numeric locale", with("locale", 7), kShowRain, false},
        {"no effects key", without_effects.dump(), kShowRain, false},
        {"a repeated locale keeps its later value", "{\"locale\":7," + with("locale", "zh").substr(1), kShowRain, true},
        {"broken manifest", with("manifest", json::object()), kShowRain, false},
        {"cooldown as text", with("reaction_cooldown", {{"double_click", "2"}}), kShowRain, false},
        {"an array", "[]", kShowRain, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_shown(c.text, c.id).has_value(), c.valid);
    }
}

TEST(StateWithRememberedIdle, KeepsAKnownRememberedIdleElseDraws) {
    const CharacterMedia media = two_idles();
    struct Case { const char* name; std::optional<std::string> remembered; std::optional<std::string> own; std::string want; };
    // The draw always answers the last of the three idles.
    const Case cases[] = {
        {"remembered and known", "v2", "v1", "v2"},
        {"remembered but gone", "v9", "v1", "v3"},
        {"nothing remembered: own idle is not kept", std::nullopt, "v1", "v3"},
        {"nothing at all", std::nullopt, std::nullopt, "v3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::AppSnapshot state;
        state.characterId = std::string(kShowRain);
        state.idle_id = c.own;
        std::size_t bound = 0;
        const auto drawn = state_with_remembered_idle(c.remembered, state, media, [&](std::size_t b) {
            bound = b;
            return b - 1;
        });
        EXPECT_EQ(drawn.idle_id, c.want);
        if (c.want == "v3") {
            EXPECT_EQ(bound, 3u);
        }
    }
}

struct Shows : testing::SignedInWithCharacters {
    core::AppSnapshot state() const { return core::read_state(app->core()).value(); }
    std::string held_character() const {
        const auto media = *app->playback().media.lock().value();
        return media ? media->manifest.characterId : "none";
    }
    std::string shown(std::string_view id) {
        auto done = program->run(show_character(*app->contexts().characters, std::string(id)));
        return done ? testing::show(*done) : "no end";
    }
    std::string manifest_path(std::string_view id) const {
        return "/api/characters/" + std::string(id) + "/assets";
    }
    // The `character_shown` lines logged so far.
    std::vector<json> shown_lines() const {
        log::flush_log();
        std::vector<json> lines;
        for (const auto& line : testing::read_lines(root.path() / "work/logs/player.jsonl")) {
            json entry = json::parse(line);
            if (entry["event"] == "character_shown") lines.push_back(std::move(entry));
        }
        return lines;
    }

};

TEST_F(Shows, ASecondStartShowsHerFromTheCacheThenReloadsOnce) {
    ASSERT_EQ(testing::show(testing::start_dev_companion(*program, *service, testing::kDevReadyPlayer)), "ok");
    ASSERT_TRUE(program->pump([&] { return shown_lines().size() == 1; }));
    EXPECT_EQ(shown_lines()[0]["data"]["manifest"], "fetched");
    EXPECT_EQ(shown_lines()[0]["data"]["switching"], true);
    const auto first = state();
    ASSERT_EQ(service->count("GET", manifest_path(testing::kDevRain)), 1u);

    // Each manifest request notes whether the second show had already
    // published: a cached show asks the service only afterwards.
    auto published_before = std::make_shared<std::vector<bool>>();
    auto mutex = std::make_shared<std::mutex>();
    service->route("GET", manifest_path(testing::kDevRain), [&, published_before, mutex](const testing::DevRequest&) {
        const bool published = core::read_state(app->core()).value().requestId != first.requestId;
        std::lock_guard lock(*mutex);
        published_before->push_back(published);
        return testing::DevReply::error(500, "internal");
    });
    ASSERT_EQ(testing::show(testing::start_dev_companion(*program, *service, testing::kDevReadyPlayer)), "ok");
    ASSERT_TRUE(program->pump([&] { return shown_lines().size() == 2; }));
    EXPECT_EQ(shown_lines()[1]["data"]["manifest"], "cached");
    EXPECT_EQ(shown_lines()[1]["data"]["switching"], false);
    ASSERT_TRUE(program->pump([&] {
        std::lock_guard lock(*mutex);
        return !published_before->empty();
    }));
    // The show and its reload have ended: no second request is on its way.
    ASSERT_TRUE(program->pump_until_ended({"show-account-character", "manifest-reload"}));
    std::lock_guard lock(*mutex);
    EXPECT_EQ(*published_before, std::vector<bool>{true});
    EXPECT_EQ(state().characterId, testing::kDevRain);
}

TEST_F(Shows, AnOvertakenFetchedShowLeavesTheNewerCachedOneHeld) {
    // B (Ash) is cached by an earlier show; A (Rain) will be slow.
    ASSERT_EQ(shown(testing::kDevAsh), "ok");
    dev->delay_manifest(testing::kDevRain, 1500ms);
    auto a_done = std::make_shared<std::atomic<bool>>(false);
    auto slow = [](characters::Context& ctx, std::shared_ptr<std::atomic<bool>> done) -> Task<void> {
        (void)co_await show_character(ctx, std::string(testing::kDevRain));
        done->store(true);
    };
    app->spawn(slow(*app->contexts().characters, a_done), "show-a");
    ASSERT_TRUE(program->pump([&] { return service->count("GET", manifest_path(testing::kDevRain)) == 1; }));
    ASSERT_EQ(shown(testing::kDevAsh), "ok");
    ASSERT_FALSE(a_done->load());
    ASSERT_TRUE(program->pump([&] { return a_done->load(); }));
    EXPECT_EQ(state().characterId, testing::kDevAsh);
    EXPECT_EQ(held_character(), testing::kDevAsh);
    EXPECT_EQ(state().playback->characterId, testing::kDevAsh);
}

TEST_F(Shows, ACharacterWhoseIdleIsLostIsNotShown) {
    ASSERT_EQ(shown(testing::kDevAsh), "ok");
    const auto before = state();
    EXPECT_EQ(shown(testing::kDevStar), "error: 人物素材已不在服务器上。");
    EXPECT_EQ(state().characterId, testing::kDevAsh);
    EXPECT_EQ(state().revision, before.revision);
}

TEST_F(Shows, TheAccountsCharacterFailureBecomesTheStatesError) {
    ASSERT_TRUE(account::companion::store_verified_account(app->core().account, [] {
        account::Account account;
        account.id = "0193c0de0a0170008000000000000abc";
        account.current_character_id = std::string(testing::kDevStar);
        return account;
    }()));
    ASSERT_TRUE(program->run(show_account_character(*app->contexts().characters, std::nullopt)));
    EXPECT_EQ(state().error, "人物素材已不在服务器上。");
    // Already shown: nothing asked.
    const auto asked = service->count("GET", manifest_path(testing::kDevStar));
    ASSERT_TRUE(program->run(show_account_character(*app->contexts().characters, std::string(testing::kDevStar))));
    EXPECT_EQ(service->count("GET", manifest_path(testing::kDevStar)), asked);
}

// The pages the game window was opened on, in place of the window.
struct ShowsWithGamePages : Shows {
    app::Parts make_parts() override { return recording_game_pages(); }
};

TEST_F(ShowsWithGamePages, TakingTheShownCharacterAwayHidesThePetAndOpensTheCommunity) {
    ASSERT_EQ(shown(testing::kDevAsh), "ok");
    const auto take_away = [&](std::string_view id) {
        const auto replies = app->companion_calls().hold_replies(true);
        return testing::show(mark_character_unavailable(*app->contexts().characters, *replies, id));
    };
    // Not the one on screen: nothing at all.
    const auto before = state();
    EXPECT_EQ(take_away(testing::kDevRain), "ok");
    EXPECT_EQ(state(), before);

    ASSERT_EQ(testing::show(program->invoke("pet", "set_overlay", {{"visible", true}}) == "ok null"
                                ? Result<>{}
                                : fail("not shown")),
              "ok");
    EXPECT_EQ(take_away(testing::kDevAsh), "ok");
    ASSERT_TRUE(program->pump([&] { return !game_pages.empty(); }));
    EXPECT_EQ(game_pages, std::vector<std::string>{"community"});
    const auto after = state();
    EXPECT_EQ(after.characterId, std::nullopt);
    EXPECT_EQ(after.playback, std::nullopt);
    EXPECT_FALSE(after.overlayVisible);
    EXPECT_FALSE(program->shell.windows.at("pet").visible);
}

struct Choices : Shows {
    // The entrance's steps, recorded in place of performing.
    struct RecordedEntrance : characters::EntranceSteps {
        explicit RecordedEntrance(std::vector<std::string>& steps) : steps(steps) {}
        Task<void> hold_entrance() override {
            steps.push_back("hold");
            co_return;
        }
        void run_entrance(std::optional<std::string> bond) override { steps.push_back("run " + bond.value_or("none")); }
        void end_entrance() override { steps.push_back("end"); }
        std::vector<std::string>& steps;
    };
    app::Parts make_parts() override {
        app::Parts parts;
        parts.entrance = std::make_shared<RecordedEntrance>(entrance);
        return testing::without_entrance_or_game(std::move(parts));
    }
    void SetUp() override {
        Shows::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(account::companion::store_verified_account(app->core().account, [] {
            account::Account account;
            account.id = "0193c0de0a0170008000000000000abc";
            return account;
        }()));
    }
    std::string choose(json args) { return program->invoke("game", "select_character", std::move(args)); }
    std::vector<std::string> entrance;
};

TEST_F(Choices, AChoiceIsSavedRememberedAndShownBeforeTheEntranceRuns) {
    EXPECT_EQ(choose({{"characterId", testing::kDevAsh},
                      {"entrance", {{"bond", "friend"}}},
                      {"name", "  小树 "},
                      {"nickname", "   "}}),
              "ok null");
    EXPECT_EQ(entrance, (std::vector<std::string>{"hold", "run friend"}));
    EXPECT_EQ(dev->chosen(), testing::kDevAsh);
    const auto requests = service->requests();
    const auto save = std::find_if(requests.begin(), requests.end(),
                                   [](const auto& r) { return r.path == "/api/account/character"; });
    ASSERT_NE(save, requests.end());
    EXPECT_EQ(save->body, R"({"characterId":")" + std::string(testing::kDevAsh) + R"(","name":"小树","nickname":""})");
    EXPECT_EQ(account::verified_profile(app->core().account).value().current_character_id, testing::kDevAsh);
    EXPECT_EQ(state().characterId, testing::kDevAsh);

    // Without an entrance nothing is held, and the switch cancels Ash's
    // replies; `entrance: {}` runs one with no bond.
    {
        auto queue = app->conversation().replies().reply_queue().lock_ignoring_poison();
        ASSERT_TRUE(conversation::reply_queue::push_reply_segment(*queue, "还在吗？", {}, false));
    }
    entrance.clear();
    EXPECT_EQ(choose({{"characterId", testing::kDevRain}, {"entrance", nullptr}}), "ok null");
    EXPECT_TRUE(entrance.empty());
    EXPECT_EQ(app->conversation().replies().reply_queue().lock_ignoring_poison()->pending_count(), 0u);
    EXPECT_EQ(state().characterId, testing::kDevRain);
    EXPECT_EQ(choose({{"characterId", testing::kDevAsh}, {"entrance", json::object()}}), "ok null");
    EXPECT_EQ(entrance, (std::vector<std::string>{"hold", "run none"}));
}

TEST_F(Choices, AFailedSaveGivesThePetItsCharacterBack) {
    ASSERT_EQ(shown(testing::kDevRain), "ok");
    struct Case { const char* name; testing::DevReply reply; std::string want; };
    auto timed_out = testing::DevReply::json(200, json{{"characterId", testing::kDevAsh}});
    timed_out.delay = 10'500ms;
    const Case cases[] = {
        {"another id", testing::DevReply::json(200, json{{"characterId", testing::kDevStar}}),
         "error 账号服务保存的当前人物与本次选择不一致。"},
        {"no id", testing::DevReply::json(200, json::object()), "error 账号服务返回了无效的当前人物。"},
        {"401", testing::DevReply::error(401, "session_invalid"), "error 账号登录已过期，请重新登录。"},
        {"403", testing::DevReply::error(403, "account_revoked"), "error 账号登录已过期，请重新登录。"},
        {"404", testing::DevReply::error(404, "character_not_found"), "error 所选人物已经不在了，请重新选择。"},
        {"500", testing::DevReply::error(500, "internal"), "error 账号服务未能保存当前人物（HTTP 500）。"},
        {"time-out", timed_out, "error 保存当前人物超时，人物尚未切换。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        entrance.clear();
        service->script("POST", "/api/account/character", c.reply);
        EXPECT_EQ(choose({{"characterId", testing::kDevAsh}, {"entrance", json::object()}}), c.want);
        EXPECT_EQ(entrance, (std::vector<std::string>{"hold", "end"}));
        EXPECT_EQ(state().characterId, testing::kDevRain);
    }
    EXPECT_EQ(dev->chosen(), std::nullopt);
}

TEST_F(Choices, ABadBondIsRefusedBeforeAnything) {
    EXPECT_EQ(choose({{"characterId", testing::kDevAsh}, {"bond", "rival"}}),
              "error invalid args `bond` for command `select_character`: \"friend\" or \"romance\"");
    EXPECT_EQ(choose({{"characterId", testing::kDevAsh}, {"entrance", {{"bond", 3}}}}),
              "error invalid args `entrance` for command `select_character`: \"friend\" or \"romance\"");
    EXPECT_TRUE(entrance.empty());
    EXPECT_EQ(service->count("POST", "/api/account/character"), 0u);
}

}  // namespace
}  // namespace tulv::characters::show
