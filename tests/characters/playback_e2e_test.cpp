// The character's playback against the development service inside one test
// process: manifest loads and ambient clips over real sockets, the media
// downloaded into the sealed cache.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <future>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "base/read_file.h"
#include "characters/ambient.h"
#include "characters/asset_download.h"
#include "characters/manifest_load.h"
#include "characters/playback_state.h"
#include "characters/sealed_cache.h"
#include "net/http_client.h"
#include "settings/locale_store.h"
#include "support/dev_service.h"
#include "support/dev_service_characters.h"
#include "support/dev_service_media.h"
#include "support/in_process_app.h"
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
        program = std::make_unique<InProcessApp>(root.path());
        app = program->app.get();
        auto client = net::make_client(program->runtime.executor(), net::service_client_config()).value();
        const auto signed_in = sign_in_to_dev_service(*program, root.path(), *service, std::move(client));
        ASSERT_TRUE(signed_in) << signed_in.error();
        app->set_media_http(net::make_client(program->runtime.executor(), characters::asset_client_config()).value());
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
        auto media = run(characters::load_manifest(*app, std::string(id)));
        if (!media) ADD_FAILURE() << media.error();
        return media ? std::make_shared<const CharacterMedia>(std::move(*media)) : nullptr;
    }
    std::string log_text() {
        log::flush_log();
        std::string all;
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path() / "work" / "logs", error))
            if (entry.is_regular_file()) all += read_file(entry.path()).value_or("");
        return all;
    }

    GatewayReset reset;
    TempDir root;
    std::unique_ptr<DevService> service;
    std::unique_ptr<DevCharacters> dev;
    std::unique_ptr<InProcessApp> program;
    app::App* app = nullptr;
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
        {"manifest gone", kDevStar, [] {}, "error 人物素材已不在服务器上。"},
        {"configuration refused", kDevRain,
         [this] { service->script("GET", "/api/config", DevReply::error(500, "internal")); },
         "error 服务没能给出人物素材（internal，HTTP 500）。"},
        {"configuration malformed", kDevRain,
         [this] { service->script("GET", "/api/config", DevReply::json(200, json{{"replyLinger", 3}})); },
         "error 服务的玩家配置格式不对。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->clear_requests();
        c.script();
        EXPECT_EQ(show_load(run(characters::load_manifest(*app, std::string(c.id)))), c.want);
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
    EXPECT_EQ(show_load(run(characters::load_manifest(*app, std::string(kDevRain)))),
              "error 服务没能给出人物素材（busy，HTTP 500）。");
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(8));
}

TEST_F(Playback, ResolvesTheStatesClipIntoAPlayableAddress) {
    const auto media = load(kDevRain);
    ASSERT_TRUE(media);
    app::AppSnapshot state;
    state.characterId = std::string(kDevRain);
    state.idle_id = media->manifest.framings[1].idles[0].video.id;
    auto resolved = run(characters::ambient::resolve_ambient(*app, state, media));
    ASSERT_TRUE(resolved) << resolved.error().error;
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
    auto again = run(characters::ambient::resolve_ambient(*app, state, media));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ambient.url, "stream://shown");
    EXPECT_EQ(service->count("GET", "/media/"), fetched);
}

TEST_F(Playback, AnAmbientWithoutClipOrDownloadFailsWithItsKind) {
    const auto media = load(kDevRain);
    ASSERT_TRUE(media);
    app::AppSnapshot state;
    state.characterId = std::string(kDevRain);
    state.action_id = "wave";
    const std::string wave = media->manifest.actions[0].media.id;
    service->media().set_fault(wave, DevMediaFault::answer(404));
    using Kind = characters::ambient::AmbientFailure::Kind;
    auto failed = run(characters::ambient::resolve_ambient(*app, state, media));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (characters::ambient::AmbientFailure{Kind::download, "人物素材已不在服务器上。"}));

    auto bare = std::make_shared<CharacterMedia>(*media);
    for (auto& framing : bare->manifest.framings) framing.idles.clear();
    state.action_id = "not-in-the-manifest";
    failed = run(characters::ambient::resolve_ambient(*app, state, bare));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (characters::ambient::AmbientFailure{Kind::missing_clip, "这个人物还没有验收过的待机视频。"}));
}

}  // namespace
}  // namespace tulv::testing
