// The character commands end to end inside one test process: the command
// router with its gate, the real HTTP client over real sockets to the
// development service's characters, the catalogue file on disk, and a stored
// clip played back through the real loopback media server.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "capture/media_protocol.h"
#include "core/core.h"
#include "core/state.h"
#include "base/read_file.h"
#include "characters/asset_download.h"
#include "characters/catalog.h"
#include "characters/config_fetch.h"
#include "characters/manifest.h"
#include "characters/sealed_cache.h"
#include "net/service_context.h"
#include "net/http_client.h"
#include "settings/locale_store.h"
#include "shell/media_server.h"
#include "support/dev_service.h"
#include "support/dev_service_characters.h"
#include "support/dev_service_conversation.h"
#include "support/in_process_app.h"
#include "support/signed_in_app.h"
#include "support/loopback_browser.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using nlohmann::json;

struct Characters : ::testing::Test {
    void SetUp() override {
        service = DevService::start({}).value();
        dev = std::make_unique<DevCharacters>(add_character_endpoints(*service));
        route_to_dev_service(root.path(), *service);
        program = std::make_unique<InProcessApp>(root.path(), nullptr, give_media_client);
        app = program->app.get();
        const auto signed_in = sign_in_with_real_clients(*program, root.path(), *service);
        ASSERT_TRUE(signed_in) << signed_in.error();
    }
    void TearDown() override { program->stop(); }

    // The answer's JSON, or the error line as it stands.
    json answer(std::string label, std::string command, json args = json::object()) {
        const std::string out = program->invoke(std::move(label), std::move(command), std::move(args));
        if (out.starts_with("ok ")) return json::parse(out.substr(3));
        return out;
    }
    // Puts the character on the desktop, as choosing her does.
    void show(std::string_view id) {
        ASSERT_TRUE(core::change_state(app->core(), [id](core::AppSnapshot& s) { s.characterId = std::string(id); }));
    }
    std::size_t catalogue_requests() const { return service->count("GET", "/api/characters"); }

    TempDir root;
    std::unique_ptr<DevService> service;
    std::unique_ptr<DevCharacters> dev;
    std::unique_ptr<InProcessApp> program;
    app::App* app = nullptr;
};

TEST_F(Characters, ListsTheCataloguesCharactersInThePlayersLanguage) {
    const json list = answer("login", "list_characters");
    ASSERT_TRUE(list.is_array()) << list;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["id"], kDevRain);
    EXPECT_EQ(list[0]["name"], "小雨");
    EXPECT_EQ(list[0]["ready"], true);
    EXPECT_EQ(list[0]["idle"]["id"], kDevRainIdle);
    EXPECT_EQ(list[0]["idle"]["url"], service->url() + "/media/" + std::string(kDevRainIdle));
    EXPECT_FALSE(list[0].contains("portrait"));
    EXPECT_FALSE(list[0].contains("room"));
    EXPECT_EQ(list[1]["ready"], false);
    EXPECT_EQ(list[1]["asleep"]["sleptDays"], 3);
    const std::string written = program->invoke("pet", "list_characters");
    EXPECT_TRUE(written.starts_with(R"(ok [{"id":")" + std::string(kDevRain) + R"(","name":"小雨","gender":"female","description":)"))
        << written;

    // The file holds what the service sent, room included, in its own form.
    const std::string stored = read_file(characters::catalog::catalog_path(root.path())).value();
    EXPECT_NE(stored.find(R"("room":{"id":")"), std::string::npos);

    ASSERT_TRUE(settings::locale_store::store_locale(app->core().catalogue.state, "en"));
    EXPECT_EQ(answer("game", "list_characters")[2]["name"], "Star");
    EXPECT_EQ(service->requests().back().target, "/api/characters?locale=en");
}

TEST_F(Characters, TheCharacterOnTheDesktopComesFromTheStoredCatalogueWhenItIsThere) {
    // None chosen: nothing to describe, and nothing asked of the service.
    ASSERT_TRUE(core::change_state(app->core(), [](core::AppSnapshot& s) { s.characterId.reset(); }));
    EXPECT_EQ(answer("chat", "character"), nullptr);
    EXPECT_EQ(catalogue_requests(), 0u);
    // Nothing stored yet: one refresh, then the answer. An argument naming
    // another character is no argument of the command's and changes nothing.
    show(kDevAsh);
    EXPECT_EQ(answer("chat", "character", {{"character", kDevStar}})["name"], "阿树");
    EXPECT_EQ(catalogue_requests(), 1u);
    EXPECT_EQ(answer("capture-3", "character")["name"], "阿树");
    EXPECT_EQ(catalogue_requests(), 1u);
    // Not listed: one more refresh, then the catalogue's sentence.
    show("0193c0de0a0170008000000000000009");
    EXPECT_EQ(answer("chat", "character"), "error 找不到所选人物，请重新选择。");
    EXPECT_EQ(catalogue_requests(), 2u);
}

TEST_F(Characters, AFailedRefreshAnswersItsTextEvenWithAStoredList) {
    ASSERT_TRUE(answer("game", "list_characters").is_array());
    service->script("GET", "/api/characters", DevReply::error(500, "internal"));
    EXPECT_EQ(answer("game", "list_characters"), "error 服务端拒绝了人物请求（500）。");
    // The stored list still answers a look-up without the service.
    service->script("GET", "/api/characters", DevReply::error(500, "internal"));
    show(kDevStar);
    EXPECT_EQ(answer("game", "character")["name"], "星野");
}

TEST_F(Characters, TheGameWindowListsTheAccountsOwnCharacters) {
    const json owned = answer("game", "owned_characters");
    ASSERT_TRUE(owned.is_array()) << owned;
    ASSERT_EQ(owned.size(), 3u);
    EXPECT_EQ(owned[0]["metAt"], 1'700'000'000);
    EXPECT_EQ(owned[2]["metAt"], nullptr);
    const std::string count_before = std::to_string(service->count("GET", "/api/account/characters"));
    EXPECT_EQ(answer("pet", "owned_characters"), "error 这个窗口不能调用。");
    EXPECT_EQ(std::to_string(service->count("GET", "/api/account/characters")), count_before);
    // Neither cached nor written.
    EXPECT_FALSE(std::filesystem::exists(characters::catalog::catalog_path(root.path())));
}

TEST_F(Characters, ManifestAndConfigurationComeOverTheWireAndRead) {
    using namespace characters;
    const auto fetch = [&](std::string path, std::size_t limit) {
        auto task = config_fetch::fetch_character_config(program->app->service(), std::move(path), limit,
                                                         config_fetch::kFetchSeconds);
        return asio::co_spawn(program->runtime.executor(), std::move(task), asio::use_future).get();
    };
    const auto config = fetch(std::string(config_fetch::kConfigPath), config_fetch::kConfigLimit);
    ASSERT_TRUE(config) << config.error();
    const auto manifest = [&] {
        return fetch(config_fetch::manifest_path(kDevRain, "en"), config_fetch::kManifestLimit);
    };
    auto first = manifest();
    ASSERT_TRUE(first) << first.error();
    const auto media = manifest::accept_answers(*first, *config, kDevRain);
    ASSERT_TRUE(media) << media.error();
    EXPECT_EQ(media->manifest.framings.size(), 2u);
    EXPECT_EQ(media->manifest.actions.at(0).label, "Wave");
    EXPECT_EQ(media->manifest.reactions.size(), 2u);
    EXPECT_EQ(media->config.reactionEffects.at("double_click"), true);
    EXPECT_EQ(manifest::accept_answers(*first, *config, kDevAsh).error(), manifest::kOtherCharacter);

    dev->bump_revision(kDevRain);
    EXPECT_EQ(manifest::read_manifest(manifest().value()).value().revision, media->manifest.revision + 1);
    const auto lost = fetch(config_fetch::manifest_path(kDevStar, std::nullopt), config_fetch::kManifestLimit);
    EXPECT_EQ(lost.error(), "人物素材已不在服务器上。");
}

TEST_F(Characters, TheLoginWindowStoresARealClipAndGetsItsLocalAddress) {
    const json list = answer("game", "list_characters");
    ASSERT_TRUE(list.is_array()) << list;
    const json idle = list[0]["idle"];
    const json args = {{"id", idle["id"]}, {"url", idle["url"]}};
    const std::string local = app->shell().media_stream_base() + "/object/" + std::string(kDevRainIdle);
    EXPECT_EQ(answer("login", "character_idle", args), local);

    // The file on disk is sealed; served, it is the clip byte for byte.
    const std::string clip = read_file(*dev_media_file(kDevRainIdle)).value();
    const auto sealed = app->sealed_cache().data_dir() / "work/cache/sealed/characters" / std::string(kDevRainIdle);
    EXPECT_EQ(std::filesystem::file_size(sealed), clip.size());
    EXPECT_NE(read_file(sealed).value(), clip);
    EXPECT_EQ(characters::serve_sealed_object(app->sealed_cache(), kDevRainIdle, "bytes=100-").body, clip.substr(100));

    // The local address as the page's video element asks for it: the real
    // loopback media server with the app's media routes.
    auto server = shell::MediaServer::start().value();
    capture::register_media_routes(
        [&](std::string prefix, shell::StreamRoute route, shell::StreamCaps caps) {
            server->register_stream_route(std::move(prefix), std::move(route), caps);
        },
        {app->sealed_cache(), root.path(), program->runtime.executor(), program->runtime.blocking_executor()});
    const std::string host = server->origin().substr(std::string("http://").size());
    const auto port = static_cast<std::uint16_t>(std::stoi(host.substr(host.find(':') + 1)));
    const std::string raw = browser_exchange(
        port, "GET /" + server->token() + "/stream/object/" + std::string(kDevRainIdle) + " HTTP/1.1\r\nHost: " + host +
                  "\r\nRange: bytes=100-\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 206 ")) << raw.substr(0, 200);
    EXPECT_EQ(answer_body(raw), clip.substr(100));
    server->stop();

    // A second ask is answered from the cache.
    const auto fetched = service->count("GET", "/media/" + std::string(kDevRainIdle));
    EXPECT_EQ(answer("onboarding", "character_idle", args), local);
    EXPECT_EQ(service->count("GET", "/media/" + std::string(kDevRainIdle)), fetched);

    EXPECT_EQ(answer("chat", "character_idle", args), "error 这个窗口不能调用。");
    const json lost = list[2]["idle"];
    EXPECT_EQ(answer("login", "character_idle", {{"id", lost["id"]}, {"url", lost["url"]}}),
              "error 素材服务拒绝了请求（404）。");
}

TEST_F(Characters, BeforeSignInOnlyTheIdleClipIsAdmitted) {
    program->install_router([] { return false; });
    const std::string url = service->url() + "/media/" + std::string(kDevRainIdle);
    EXPECT_EQ(answer("login", "character_idle", {{"id", kDevRainIdle}, {"url", url}}),
              app->shell().media_stream_base() + "/object/" + std::string(kDevRainIdle));
    for (const char* command : {"list_characters", "owned_characters"})
        EXPECT_EQ(answer("game", command), "error 请先登录后再使用 Tulv。");
    EXPECT_EQ(catalogue_requests(), 0u);
}

}  // namespace
}  // namespace tulv::testing
