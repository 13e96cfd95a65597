// The character's playback against the development service inside one test
// process: manifest loads and ambient clips over real sockets, the media
// downloaded into the sealed cache.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <atomic>
#include <future>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "base/read_file.h"
#include "core/state.h"
#include "characters/actions.h"
#include "characters/ambient.h"
#include "characters/asset_download.h"
#include "characters/manifest_load.h"
#include "characters/playback_state.h"
#include "characters/prefetch.h"
#include "characters/sealed_cache.h"
#include "net/http_client.h"
#include "settings/locale_store.h"
#include "support/dev_service.h"
#include "support/dev_service_characters.h"
#include "support/dev_service_media.h"
#include "support/fake_http.h"
#include "support/in_process_app.h"
#include "support/signed_in_app.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using nlohmann::json;
using characters::playback::CharacterMedia;

struct Playback : ::testing::Test {
    void SetUp() override {
        service = DevService::start({}).value();
        dev = std::make_unique<DevCharacters>(add_character_endpoints(*service));
        route_to_dev_service(root.path(), *service);
        // Tasks publish from worker threads: their events reach the windows
        // through the main loop, as with the real shell. The first idle is
        // always drawn; the clock moves only when a test says.
        program = std::make_unique<InProcessApp>(
            root.path(), std::make_unique<LoopShell>(), [this](InProcessApp& p, AppGiven& given) {
                give_media_client(p, given);
                given.parts.playback_draw = [](std::size_t) { return std::size_t{0}; };
                given.parts.playback_clock = clock;
            });
        app = program->app.get();
        const auto signed_in = sign_in_with_real_clients(*program, root.path(), *service);
        ASSERT_TRUE(signed_in) << signed_in.error();
    }
    void TearDown() override { program->stop(); }

    // Runs a coroutine on the application's runtime and waits for its end.
    template <class T>
    T run(Task<T> task) {
        auto done = asio::co_spawn(program->runtime.executor(), std::move(task), asio::use_future);
        if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) ADD_FAILURE() << "no end";
        return done.get();
    }
    std::shared_ptr<const CharacterMedia> load(std::string_view id) {
        auto media = run(characters::load_manifest(*app->contexts().characters, std::string(id)));
        if (!media) ADD_FAILURE() << media.error();
        return media ? std::make_shared<const CharacterMedia>(std::move(*media)) : nullptr;
    }
    // Holds Rain's media (changed by `adjust`) and shows her on the desktop
    // as showing a character does: her clip made playable first, then her
    // and its playback record published together.
    std::shared_ptr<const CharacterMedia> show_rain(const std::function<void(CharacterMedia&)>& adjust = {}) {
        auto loaded = run(characters::load_manifest(*app->contexts().characters, std::string(kDevRain)));
        if (!loaded) {
            ADD_FAILURE() << loaded.error();
            return nullptr;
        }
        if (adjust) adjust(*loaded);
        auto media = std::make_shared<const CharacterMedia>(std::move(*loaded));
        core::AppSnapshot her = state();
        her.characterId = std::string(kDevRain);
        auto prepared = run(characters::ambient::resolve_ambient(*app->contexts().characters, her, media));
        if (!prepared) {
            ADD_FAILURE() << prepared.error().text;
            return nullptr;
        }
        **app->playback().media.lock() = media;
        change([&](core::AppSnapshot& s) {
            s.characterId = std::string(kDevRain);
            s.overlayVisible = true;
            if (prepared->ambient.kind == "idle") s.idle_id = prepared->ambient.id;
            s.playback = *prepared;
        });
        return media;
    }
    std::optional<std::string> slot_key(Guarded<std::optional<characters::playback::TaskSlot>>& slot) {
        const auto& held = **slot.lock();
        return held ? std::optional<std::string>(held->key) : std::nullopt;
    }
    void change(const std::function<void(core::AppSnapshot&)>& edit) { ASSERT_TRUE(core::change_state(app->core(), edit)); }
    core::AppSnapshot state() { return core::read_state(app->core()).value(); }
    // Plays the main loop until the state shows `kind` with that id (any id
    // when empty).
    bool shows(std::string_view kind, std::string id = {}) {
        return program->pump([&] {
            const auto s = state();
            return s.playback && s.playback->ambient.kind == kind && (id.empty() || s.playback->ambient.id == id);
        });
    }
    // The events sent so far, once those queued for the main loop have
    // arrived (the commands the tests count them after send them at once).
    std::size_t events(std::string_view name) {
        program->shell.drain_main();
        return std::ranges::count_if(program->shell.emitted, [&](const auto& e) { return e.event == name; });
    }
    std::string last_payload(std::string_view name) {
        for (auto e = program->shell.emitted.rbegin(); e != program->shell.emitted.rend(); ++e)
            if (e->event == name) return e->payload;
        return "none";
    }
    void advance(std::chrono::milliseconds by) { clock->advance(by); }
    std::size_t media_requests(std::string_view id) { return service->count("GET", "/media/" + std::string(id)); }
    std::size_t manifest_requests() {
        return service->count("GET", "/api/characters/" + std::string(kDevRain) + "/assets");
    }
    std::size_t log_count(std::string_view needle) {
        const std::string all = log_text();
        std::size_t n = 0;
        for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
        return n;
    }

    std::string log_text() {
        log::flush_log();
        std::string all;
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path() / "work" / "logs", error))
            if (entry.is_regular_file()) all += read_file(entry.path()).value_or("");
        return all;
    }

    TempDir root;
    std::unique_ptr<DevService> service;
    std::unique_ptr<DevCharacters> dev;
    std::unique_ptr<InProcessApp> program;
    app::App* app = nullptr;
    // Shared with the application, which may still read it while the
    // fixture goes.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

std::string show_load(const Result<CharacterMedia>& media) {
    return media ? "ok " + media->manifest.characterId : "error " + media.error();
}

TEST_F(Playback, LoadsTheManifestAndRemembersIt) {
    const auto media = load(kDevRain);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->locale, "zh");
    EXPECT_EQ(media->reaction_cooldown.at("double_click"), 2);
    EXPECT_EQ(media->reply_linger.msPerCharacter, 80u);
    const auto shown = read_file(*characters::playback::shown_path(root.path(), kDevRain));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->starts_with(R"({"manifest":{"characterId":")" + std::string(kDevRain))) << *shown;
    EXPECT_NE(shown->find(R"("locale":"zh")"), std::string::npos);
}

TEST_F(Playback, ALoadFailsWithTheFirstFailingFetchOrCheck) {
    struct Case {
        std::string_view name;
        std::string_view id;
        std::function<void()> script;
        std::string want;
    };
    const Case cases[] = {
        {"not a service id", "0193C0DE0A0170008000000000000001", [] {}, "error 人物 ID 无效。"},
        {"configuration refused", kDevRain,
         [this] { service->script("GET", "/api/config", DevReply::error(500, "internal")); },
         "error 服务没能给出人物素材（internal，HTTP 500）。"},
        {"configuration malformed", kDevRain,
         [this] { service->script("GET", "/api/config", DevReply::json(200, json{{"replyLinger", 3}})); },
         "error 服务的玩家配置格式不对。"},
        // Last: the configuration request it cancels may still reach the
        // service after the case, and would take a later case's script.
        {"manifest gone", kDevStar, [] {}, "error 人物素材已不在服务器上。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->clear_requests();
        c.script();
        EXPECT_EQ(show_load(run(characters::load_manifest(*app->contexts().characters, std::string(c.id)))), c.want);
    }
    // The refused id reached no service path.
    EXPECT_EQ(service->count("GET", "/api/characters/0193C0DE"), 0u);
}

TEST_F(Playback, AConfigurationFailureEndsTheLoadWithoutWaitingForTheManifest) {
    const std::string path = "/api/characters/" + std::string(kDevRain) + "/assets";
    auto slow = DevReply::json(200, json::object());
    slow.delay = std::chrono::seconds(10);
    service->script("GET", path, std::move(slow));
    service->script("GET", "/api/config", DevReply::error(500, "busy"));
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(show_load(run(characters::load_manifest(*app->contexts().characters, std::string(kDevRain)))),
              "error 服务没能给出人物素材（busy，HTTP 500）。");
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(8));
}

TEST_F(Playback, ResolvesTheStatesClipIntoAPlayableAddress) {
    const auto media = load(kDevRain);
    ASSERT_TRUE(media);
    core::AppSnapshot state;
    state.characterId = std::string(kDevRain);
    state.idle_id = media->manifest.framings[1].idles[0].video.id;
    auto resolved = run(characters::ambient::resolve_ambient(*app->contexts().characters, state, media));
    ASSERT_TRUE(resolved) << resolved.error().text;
    EXPECT_EQ(resolved->characterId, kDevRain);
    EXPECT_EQ(resolved->ambient.id, *state.idle_id);
    EXPECT_EQ(resolved->ambient.kind, "idle");
    EXPECT_TRUE(resolved->ambient.repeat);
    EXPECT_EQ(resolved->ambient.url, characters::object_url(app->shell().media_stream_base(), *state.idle_id));
    EXPECT_EQ(resolved->replyLinger.seconds, 4u);
    EXPECT_TRUE(characters::sealed_object_present(root.path(), characters::SealedKind::objects, *state.idle_id));

    // Shown already: its address stays, nothing is fetched.
    state.playback = *resolved;
    state.playback->ambient.url = "stream://shown";
    const auto fetched = service->count("GET", "/media/");
    auto again = run(characters::ambient::resolve_ambient(*app->contexts().characters, state, media));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ambient.url, "stream://shown");
    EXPECT_EQ(service->count("GET", "/media/"), fetched);
}

TEST_F(Playback, AnAmbientWithoutClipOrDownloadFailsWithItsKind) {
    const auto media = load(kDevRain);
    ASSERT_TRUE(media);
    core::AppSnapshot state;
    state.characterId = std::string(kDevRain);
    state.action_id = "wave";
    const std::string wave = media->manifest.actions[0].media.id;
    service->media().set_fault(wave, DevMediaFault::answer(404));
    using Kind = characters::ambient::AmbientError;
    auto failed = run(characters::ambient::resolve_ambient(*app->contexts().characters, state, media));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (characters::ambient::AmbientFailure{Kind::download, "人物素材已不在服务器上。"}));

    auto bare = std::make_shared<CharacterMedia>(*media);
    for (auto& framing : bare->manifest.framings) framing.idles.clear();
    state.action_id = "not-in-the-manifest";
    failed = run(characters::ambient::resolve_ambient(*app->contexts().characters, state, bare));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (characters::ambient::AmbientFailure{Kind::missing_clip, "这个人物还没有验收过的待机视频。"}));
}

// Rain's objects (dev_service_characters.cpp): the swaying idle, the wave
// action and the "listening" reaction.
constexpr std::string_view kRainSway = "0193c0de0b0170008000000000000102";
constexpr std::string_view kRainWave = "0193c0de0b0170008000000000000104";
constexpr std::string_view kRainListening = "0193c0de0b0170008000000000000106";

TEST_F(Playback, ShowingHerPlaysHerIdleAndWarmsHerOtherMedia) {
    show_rain();
    ASSERT_TRUE(shows("idle", std::string(kDevRainIdle)));
    const auto s = state();
    EXPECT_EQ(s.idle_id, kDevRainIdle);
    EXPECT_TRUE(s.playback->ambient.repeat);
    EXPECT_EQ(s.playback->ambient.url, characters::object_url(app->shell().media_stream_base(), kDevRainIdle));
    EXPECT_TRUE(program->pump([&] {
        return characters::sealed_object_present(root.path(), characters::SealedKind::objects, kRainWave);
    }));
}

// The tasks that fetch her media and reload her manifest when one fails,
// and the download of a damaged clip.
const std::vector<std::string> kMediaTasks = {"asset-prefetch", "ambient-download", "manifest-reload", "reload",
                                                "damaged-media-refetch"};

// A publication starts her background work only once her playback record
// is there: the show prepares her clip before it publishes her. The
// follow-up runs inside the change, so its slots are decided when it returns.
TEST_F(Playback, ThePublicationStartsHerTasksOnlyWithHerPlaybackRecord) {
    const auto media = load(kDevRain);
    ASSERT_TRUE(media);
    const std::string other_idle = media->manifest.framings[1].idles[0].video.id;
    core::Playback record{{4, 0}, std::string(kDevRain),
                          {std::string(kDevRainIdle), "idle", "stream://shown", true}, std::nullopt};
    struct Case {
        std::string name;
        std::optional<std::string> shown_clip;  // none: no playback record
        bool prefetch;
        bool ambient;
    };
    const Case cases[] = {
        {"her character and media, no record", std::nullopt, false, false},
        {"the record shows the clip she asks for", std::string(kDevRainIdle), true, false},
        {"the record shows another clip", other_idle, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        **app->playback().prefetch_task.lock() = std::nullopt;
        **app->playback().ambient_task.lock() = std::nullopt;
        **app->playback().media.lock() = media;
        change([&](core::AppSnapshot& s) {
            s.characterId = std::string(kDevRain);
            s.idle_id = std::string(kDevRainIdle);
            s.playback.reset();
            if (c.shown_clip) {
                s.playback = record;
                s.playback->ambient.id = *c.shown_clip;
            }
        });
        EXPECT_EQ(slot_key(app->playback().prefetch_task).has_value(), c.prefetch);
        EXPECT_EQ(slot_key(app->playback().ambient_task).has_value(), c.ambient);
        ASSERT_TRUE(program->pump_until_ended(kMediaTasks));
    }
}

// The prefetch leaves out what the cache already holds for her character and
// revision: as its media land, the next publication's key has fewer ids, and
// once all are in, it names none.
TEST_F(Playback, ThePrefetchLeavesOutTheMediaAlreadyCached) {
    const auto media = show_rain();
    ASSERT_TRUE(media);
    ASSERT_TRUE(program->pump_until_ended(kMediaTasks));
    const auto cached = **app->playback().cached_media.lock();
    EXPECT_EQ(cached.character_id, kDevRain);
    EXPECT_EQ(cached.revision, media->manifest.revision);
    const auto all = characters::prefetch::prefetch_list(state(), media->manifest, {});
    std::set<std::string> every_id;
    for (const auto& item : all) every_id.insert(item.id);
    EXPECT_EQ(cached.ids, every_id);

    const std::string prefix = std::string(kDevRain) + ":" + std::to_string(media->manifest.revision) + ":";
    const std::string wave(kRainWave);
    const std::string full = characters::prefetch::prefetch_key(kDevRain, media->manifest.revision, all);
    struct Case {
        std::string name;
        characters::playback::CachedMedia record;
        std::string want;
    };
    const Case cases[] = {
        {"everything cached", cached, prefix},
        {"all but the wave", {cached.character_id, cached.revision, [&] {
             auto ids = cached.ids;
             ids.erase(wave);
             return ids;
         }()},
         prefix + wave},
        {"cached for another revision", {cached.character_id, cached.revision + 1, cached.ids}, full},
        {"cached for another character", {"0190a5b2c3d47abcb123456789abcdef", cached.revision, cached.ids}, full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        **app->playback().cached_media.lock() = c.record;
        change([](core::AppSnapshot&) {});
        EXPECT_EQ(slot_key(app->playback().prefetch_task), c.want);
        ASSERT_TRUE(program->pump_until_ended(kMediaTasks));
    }
}

// A clip whose cached copy the pet could not play loses its record (the pet
// lets go of it) and is fetched once more; her record then comes back.
TEST_F(Playback, ADamagedClipComesBackAfterOneMoreDownload) {
    ASSERT_TRUE(show_rain());
    ASSERT_TRUE(shows("idle", std::string(kDevRainIdle)));
    ASSERT_TRUE(program->pump_until_ended(kMediaTasks));
    const auto fetched = media_requests(kDevRainIdle);
    const auto revision = state().revision;
    characters::ambient::refetch_damaged_clip(*app->contexts().characters, std::string(kDevRainIdle));
    ASSERT_TRUE(program->pump([&] {
        const auto s = state();
        return s.revision > revision + 1 && s.playback && s.playback->ambient.id == kDevRainIdle;
    }));
    EXPECT_EQ(media_requests(kDevRainIdle), fetched + 1);
    EXPECT_TRUE(characters::sealed_object_present(root.path(), characters::SealedKind::objects, kDevRainIdle));
}

TEST_F(Playback, TwoFailingMediaGiveOneReload) {
    service->media().set_fault(std::string(kRainWave), DevMediaFault::answer(404));
    service->media().set_fault(std::string(kRainListening), DevMediaFault::answer(404));
    show_rain();
    ASSERT_TRUE(program->pump([&] { return log_count(R"("status":404)") >= 2; }));
    // A count can pass a value between two looks: wait for at least it, and
    // check the exact count once everything has ended.
    ASSERT_TRUE(program->pump([&] { return manifest_requests() >= 2; }));
    // Whatever fails later in this revision, the reload started for it
    // covers: once the downloads and the reload have ended, no other came.
    ASSERT_TRUE(program->pump_until_ended(kMediaTasks));
    EXPECT_EQ(manifest_requests(), 2u);
    const auto reload = **app->playback().reload.lock();
    EXPECT_EQ(reload, (characters::playback::ReloadKey{std::string(kDevRain), 1}));

    // A new upload is a new revision: its failures may reload once more.
    dev->bump_revision(kDevRain);
    ASSERT_TRUE(app->spawn(characters::ambient::manifest_reload_task(*app->contexts().characters, 2, false), "reload"));
    ASSERT_TRUE(program->pump([&] { return manifest_requests() >= 4; }));
    ASSERT_TRUE(program->pump_until_ended(kMediaTasks));
    EXPECT_EQ(manifest_requests(), 4u);
}

TEST_F(Playback, AFailedMediumIsTriedOncePerPrefetchAndAgainWhenAskedFor) {
    service->media().set_fault(std::string(kRainSway), DevMediaFault::answer(500).only(1));
    const auto media = show_rain();
    ASSERT_TRUE(media);
    const std::string key = (*app->playback().prefetch_task.lock().value())->key;
    ASSERT_TRUE(program->pump([&] { return log_count("（HTTP 500）") >= 1; }));
    ASSERT_TRUE(program->pump_until_ended(kMediaTasks));
    EXPECT_EQ(media_requests(kRainSway), 1u);
    EXPECT_FALSE(characters::sealed_object_present(root.path(), characters::SealedKind::objects, kRainSway));
    EXPECT_EQ(log_count("（HTTP 500）"), 1u);
    // A failure is not a refusal: nothing is noted missing, nothing reloads.
    EXPECT_EQ(manifest_requests(), 1u);
    EXPECT_EQ((*app->playback().prefetch_task.lock().value())->key, key);

    // Whoever needs it next asks again, and gets it.
    std::string url;
    for (const auto& framing : media->manifest.framings)
        for (const auto& idle : framing.idles)
            if (idle.video.id == kRainSway) url = idle.video.url;
    ASSERT_FALSE(url.empty());
    const auto again = run(characters::ambient::fetch_asset(*app->contexts().characters, std::string(kRainSway), url, {}));
    EXPECT_TRUE(again) << characters::ambient::outcome_error(again);
    EXPECT_EQ(media_requests(kRainSway), 2u);
}

TEST_F(Playback, ADoubleClickReactsOncePerCooldown) {
    show_rain([](CharacterMedia& m) { m.reaction_cooldown["double_click"] = 5; });
    EXPECT_EQ(program->invoke("chat", "play_double_click"), "error 这个窗口不能调用。");
    EXPECT_EQ(program->invoke("pet", "play_double_click"), "ok null");
    EXPECT_EQ(state().action_id, "giggle") << log_text();
    EXPECT_EQ(events("reaction-played"), 1u);
    change([](core::AppSnapshot& s) { s.action_id.reset(); });

    advance(std::chrono::milliseconds(4'900));
    EXPECT_EQ(program->invoke("pet", "play_double_click"), "ok null");
    EXPECT_EQ(state().action_id, std::nullopt) << log_text();
    EXPECT_EQ(events("reaction-played"), 1u);

    advance(std::chrono::milliseconds(100));
    EXPECT_EQ(program->invoke("pet", "play_double_click"), "ok null");
    EXPECT_EQ(state().action_id, "giggle") << log_text();
    EXPECT_EQ(events("reaction-played"), 2u);
    EXPECT_EQ(last_payload("reaction-played"), R"({"clip":true,"detail":null,"trigger":"double_click"})");
}

TEST_F(Playback, AnEffectWithoutClipIsAnnouncedWithoutOne) {
    show_rain([](CharacterMedia& m) {
        m.manifest.reactions["listening"].clear();
        m.reaction_effects["listening"] = true;
    });
    characters::actions::play_reaction(*app->contexts().characters, "listening", json{{"opened", true}});
    EXPECT_EQ(events("reaction-played"), 1u);
    EXPECT_EQ(last_payload("reaction-played"), R"({"clip":false,"detail":{"opened":true},"trigger":"listening"})");
    EXPECT_EQ(state().action_id, std::nullopt);
    EXPECT_EQ(log_count(R"("event":"reaction_played")"), 1u);
}

TEST_F(Playback, AnActionWaitsWhileSheSpeaksAndReturnsToAnIdleWhenItEnds) {
    show_rain();
    ASSERT_TRUE(shows("idle"));
    change([](core::AppSnapshot& s) { s.replyPending = 1; });
    const auto before = state().revision;
    EXPECT_EQ(program->invoke("pet", "play_action", {{"action", "wave"}}), "error 她正在说话，或不在桌面上。");
    EXPECT_GT(state().revision, before);
    EXPECT_EQ(state().action_id, std::nullopt);
    EXPECT_EQ(program->invoke("pet", "play_action", {{"action", "giggle"}}), "error 这个动作已不在她的菜单里。");
    EXPECT_EQ(program->invoke("game", "play_action", {{"action", "wave"}}), "error 这个窗口不能调用。");

    change([](core::AppSnapshot& s) { s.replyPending = 0; });
    EXPECT_EQ(program->invoke("pet", "play_action", {{"action", "wave"}}), "ok null");
    ASSERT_TRUE(shows("action", std::string(kRainWave)));
    EXPECT_FALSE(state().playback->ambient.repeat);

    // A report about another clip changes nothing; the action's end brings the idle back.
    const auto shown = state().revision;
    EXPECT_EQ(program->invoke("pet", "ambient_finished", {{"ambientId", kDevRainIdle}}), "ok null");
    EXPECT_EQ(state().revision, shown);
    EXPECT_EQ(program->invoke("pet", "ambient_finished", {{"ambientId", kRainWave}}), "ok null");
    ASSERT_TRUE(shows("idle", std::string(kDevRainIdle)));
    EXPECT_EQ(state().action_id, std::nullopt);
    const auto back = state().revision;
    EXPECT_EQ(program->invoke("pet", "ambient_finished", {{"ambientId", kRainWave}}), "ok null");
    EXPECT_EQ(state().revision, back);
}

TEST_F(Playback, OnlyTheHolderReleasesTheReplyAndWakesTheTaker) {
    **app->playback().reply.lock() = characters::playback::ReplyHandover{"req-1", "pet", 0};
    EXPECT_EQ(program->invoke("pet", "release_reply", {{"requestId", "req-1"}, {"position", -0.5}}),
              "error 播放进度无效。");
    EXPECT_EQ(program->invoke("chat", "release_reply", {{"requestId", "req-1"}, {"position", 3}}), "ok null");
    EXPECT_EQ(run(app->playback().released.wait(std::chrono::milliseconds(1))), WaitEnd::timed_out);
    EXPECT_EQ(program->invoke("pet", "release_reply", {{"requestId", "req-1"}, {"position", 0}}), "ok null");
    EXPECT_EQ(run(app->playback().released.wait(std::chrono::milliseconds(1))), WaitEnd::woken);
    const auto handover = **app->playback().reply.lock();
    EXPECT_EQ(handover.holder, std::nullopt);
    EXPECT_EQ(handover.position, 0);
    EXPECT_EQ(log_count(R"("event":"reply_playback_released")"), 1u);
}

// The reply `id` on the pet's screen: the clip plays its stream and the
// published playback names it.
void put_reply_on_screen(core::AppSnapshot& s, const std::string& id) {
    s.replyRequestId = id;
    s.clip.requestId = id;
    s.clip.stream = "replies/" + id + "/index.m3u8";
    if (s.playback) s.playback->reply = core::PlaybackReply{.requestId = id, .stream = *s.clip.stream};
}

std::string show_handover(const characters::playback::ReplyHandover& h) {
    std::ostringstream out;
    out << h.request_id << ' ' << h.holder.value_or("-") << ' ' << h.position;
    return out.str();
}

// One claim and release after another, as the pet page's player makes them
// when it replaces, finishes or reloads a reply clip; the record after each.
TEST_F(Playback, TheReplyIsClaimedOnlyByTheShownPetAndResumesWhereItWasReleased) {
    show_rain();
    ASSERT_TRUE(shows("idle"));
    const auto on_screen = [this](std::string id) {
        return [this, id] { change([&](core::AppSnapshot& s) { put_reply_on_screen(s, id); }); };
    };
    const auto visible = [this](bool shown) {
        return [this, shown] { change([&](core::AppSnapshot& s) { s.overlayVisible = shown; }); };
    };
    const auto claim = [](std::string id) { return json{{"requestId", id}}; };
    const auto release = [](std::string id, double at) { return json{{"requestId", id}, {"position", at}}; };
    const std::string no_number =
        "error invalid args `position` for command `release_reply`: invalid type: null, expected f64";
    struct Case {
        std::string_view what;
        std::function<void()> setup;
        std::string window, command;
        json args;
        std::string want, record;
    };
    const Case cases[] = {
        {"no reply on screen", nullptr, "pet", "acquire_reply", claim("req-a"), "ok null", " - 0"},
        {"the chat window never claims", on_screen("req-a"), "chat", "acquire_reply", claim("req-a"), "ok null", " - 0"},
        {"nor does the hidden pet", visible(false), "pet", "acquire_reply", claim("req-a"), "ok null", " - 0"},
        {"first claim starts at 0", visible(true), "pet", "acquire_reply", claim("req-a"), "ok 0.0", "req-a pet 0"},
        {"another reply than the one on screen", nullptr, "pet", "acquire_reply", claim("req-b"), "ok null",
         "req-a pet 0"},
        {"release at 12.5", nullptr, "pet", "release_reply", release("req-a", 12.5), "ok null", "req-a - 12.5"},
        {"claimed again it resumes at 12.5", nullptr, "pet", "acquire_reply", claim("req-a"), "ok 12.5",
         "req-a pet 12.5"},
        {"a negative position", nullptr, "pet", "release_reply", release("req-a", -1), "error 播放进度无效。",
         "req-a pet 12.5"},
        // A page's NaN or infinity reaches the bridge as null (JSON has
        // neither): refused as no number before the command, nothing stored.
        {"an infinite position", nullptr, "pet", "release_reply", release("req-a", INFINITY), no_number,
         "req-a pet 12.5"},
        {"not a number", nullptr, "pet", "release_reply", release("req-a", NAN), no_number, "req-a pet 12.5"},
        {"a window that does not hold it", nullptr, "chat", "release_reply", release("req-a", 3), "ok null",
         "req-a pet 12.5"},
        {"negative zero is kept as 0", nullptr, "pet", "release_reply", release("req-a", -0.0), "ok null",
         "req-a - 0"},
        {"and resumes at 0", nullptr, "pet", "acquire_reply", claim("req-a"), "ok 0.0", "req-a pet 0"},
        {"a second release by the holder", nullptr, "pet", "release_reply", release("req-a", 4), "ok null",
         "req-a - 4"},
        {"and only once", nullptr, "pet", "release_reply", release("req-a", 9), "ok null", "req-a - 4"},
        {"claiming another reply forgets the first", on_screen("req-b"), "pet", "acquire_reply", claim("req-b"),
         "ok 0.0", "req-b pet 0"},
        {"a late release of the first is ignored", nullptr, "pet", "release_reply", release("req-a", 7), "ok null",
         "req-b pet 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setup) c.setup();
        EXPECT_EQ(program->invoke(c.window, c.command, c.args), c.want);
        EXPECT_EQ(show_handover(**app->playback().reply.lock()), c.record);
    }
    EXPECT_EQ(log_count(R"("event":"reply_playback_acquired")"), 4u);
    EXPECT_EQ(log_count(R"("event":"reply_playback_released")"), 3u);
    EXPECT_NE(log_text().find(R"("mediaTime":12.5,"window":"pet")"), std::string::npos);
}

TEST_F(Playback, TheActionMenuIsThePetsAndFollowsThePlayersLanguage) {
    EXPECT_EQ(program->invoke("chat", "pet_actions"), "error 这个窗口不能调用。");
    EXPECT_EQ(program->invoke("pet", "pet_actions"), "ok []");
    show_rain();
    const auto fetched = manifest_requests();
    EXPECT_EQ(program->invoke("pet", "pet_actions"), R"(ok [{"id":"wave","label":"挥手"}])");
    EXPECT_EQ(manifest_requests(), fetched);

    ASSERT_TRUE(settings::locale_store::store_locale(app->core().catalogue.state, "en"));
    EXPECT_EQ(program->invoke("pet", "pet_actions"), R"(ok [{"id":"wave","label":"Wave"}])");
    EXPECT_EQ(manifest_requests(), fetched + 1);
    EXPECT_EQ(program->invoke("pet", "pet_actions"), R"(ok [{"id":"wave","label":"Wave"}])");
    EXPECT_EQ(manifest_requests(), fetched + 1);
    EXPECT_EQ((**app->playback().media.lock())->locale, "en");
}

// Media held from before, with nobody on the desktop: the menu is the held
// one while it is in the player's language; in another language there is no
// character to fetch it again for, and no menu.
TEST_F(Playback, TheActionMenuWithNobodyOnTheDesktop) {
    struct Case {
        std::string_view what;
        std::string locale;
        std::string want;
    };
    const Case cases[] = {
        {"the held media's language", "zh", R"(ok [{"id":"wave","label":"挥手"}])"},
        {"another language", "en", "ok []"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        show_rain();
        ASSERT_EQ((**app->playback().media.lock())->locale, "zh");
        ASSERT_TRUE(settings::locale_store::store_locale(app->core().catalogue.state, c.locale));
        change([](core::AppSnapshot& s) { s.characterId.reset(); });
        const auto fetched = manifest_requests();
        EXPECT_EQ(program->invoke("pet", "pet_actions"), c.want);
        EXPECT_EQ(manifest_requests(), fetched);
        EXPECT_EQ((**app->playback().media.lock())->locale, "zh");
    }
}

// The commands the pet's player sends besides the hand-over, each in the state
// its row sets up: the answer, and whether the companion state was published.
TEST_F(Playback, ThePlayersCommandsAnswerAndPublishAsTheStateAllows) {
    show_rain();
    ASSERT_TRUE(shows("idle"));
    const auto edit = [this](std::function<void(core::AppSnapshot&)> f) { return [this, f] { change(f); }; };
    const auto holder = [this] {
        **app->playback().reply.lock() = characters::playback::ReplyHandover{"req-1", "pet", 5};
    };
    const auto action_shown = [this] { ASSERT_TRUE(shows("action", std::string(kRainWave))); };
    const json wave = {{"action", "wave"}};
    struct Case {
        std::string_view what;
        std::function<void()> setup;
        std::string window, command;
        json args;
        std::string want;
        std::optional<bool> publishes;
    };
    const Case cases[] = {
        {"release by the holder at negative zero", holder, "pet", "release_reply",
         {{"requestId", "req-1"}, {"position", -0.0}}, "ok null", false},
        {"release refused before the record is looked at", holder, "pet", "release_reply",
         {{"requestId", "req-1"}, {"position", -2}}, "error 播放进度无效。", false},
        {"the idle's end is no action's end", nullptr, "pet", "ambient_finished", {{"ambientId", kDevRainIdle}},
         "ok null", false},
        {"an action she does not have", nullptr, "pet", "play_action", {{"action", "giggle"}},
         "error 这个动作已不在她的菜单里。", false},
        {"an action from another window", nullptr, "chat", "play_action", wave, "error 这个窗口不能调用。", false},
        {"while a reply is asked for", edit([](auto& s) { s.replyRequestId = "req-1"; }), "pet", "play_action", wave,
         "error 她正在说话，或不在桌面上。", true},
        {"while the chat is busy", edit([](auto& s) {
             s.replyRequestId.reset();
             s.chat.busy = true;
         }), "pet",
         "play_action", wave, "error 她正在说话，或不在桌面上。", true},
        {"while she is hidden", edit([](auto& s) {
             s.chat.busy = false;
             s.overlayVisible = false;
         }), "pet",
         "play_action", wave, "error 她正在说话，或不在桌面上。", true},
        {"when she may act", edit([](auto& s) { s.overlayVisible = true; }), "pet", "play_action", wave, "ok null",
         true},
        {"the end of a clip no longer shown", action_shown, "pet", "ambient_finished", {{"ambientId", "old-clip"}},
         "ok null", false},
        {"the action's end, whichever window says it", nullptr, "chat", "ambient_finished",
         {{"ambientId", kRainWave}}, "ok null", true},
        {"a double click from another window", nullptr, "chat", "play_double_click", json::object(),
         "error 这个窗口不能调用。", false},
        {"a double click on her", nullptr, "pet", "play_double_click", json::object(), "ok null", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setup) c.setup();
        // The case before may have started a clip's resolution, which
        // publishes when it ends: only this command's own change counts.
        ASSERT_TRUE(program->pump_until_ended(kMediaTasks));
        const auto before = state().revision;
        EXPECT_EQ(program->invoke(c.window, c.command, c.args), c.want);
        if (c.publishes) {
            EXPECT_EQ(state().revision != before, *c.publishes);
        }
    }
    EXPECT_EQ(events("reaction-played"), 1u);
    EXPECT_EQ(log_count(R"("event":"reply_playback_released")"), 1u);
}

}  // namespace
}  // namespace tulv::testing
