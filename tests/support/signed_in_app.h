// The end-to-end tests' application with the platform's real HTTP clients:
// given the character media client at construction and signed in to the
// development service (`sign_in_to_dev_service`); the fixture of the companion's start and
// shows built on it; and the fixture of the conversation and the game
// progress, whose shell loop plays the main thread. Header-only: the test
// support library links the core alone, the test programs the platform layer.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/result.h"
#include "characters/asset_download.h"
#include "shell/config.h"
#include "core/state.h"
#include "app/game_wiring.h"
#include "net/http_client.h"
#include "support/dev_service.h"
#include "support/dev_service_account.h"
#include "support/dev_service_characters.h"
#include "support/dev_service_conversation.h"
#include "support/in_process_app.h"
#include "support/test_helpers.h"

namespace tulv::testing {

// The character media client as the start-up gives it, for the program
// that `sign_in_with_real_clients` then signs in.
inline void give_media_client(InProcessApp& program, AppGiven& given) {
    given.parts.media_http = net::make_client(program.runtime.executor(), characters::asset_client_config()).value();
}

// Signed in with the platform's service client; the program was given the
// character media client at construction (`give_media_client`).
inline Result<> sign_in_with_real_clients(InProcessApp& program, const std::filesystem::path& root,
                                          const DevService& service) {
    auto client = TRY(net::make_client(program.runtime.executor(), net::service_client_config()));
    return sign_in_to_dev_service(program, root, service, std::move(client));
}

// What the signed-in fixtures hold: the service and the program with a root
// (and so a route table) of its own.
struct SignedInProcess : ::testing::Test {
    void TearDown() override {
        if (program) program->stop();
    }
    // The seams the program is made with (left_out_seams.h).
    virtual app::Parts make_parts() { return without_entrance_or_game(); }

    TempDir root;
    std::unique_ptr<DevService> service;
    std::unique_ptr<InProcessApp> program;
    app::App* app = nullptr;
};

// Signed in to a development service with its accounts and characters, the
// pet window made and hidden as the start-up leaves it.
struct SignedInWithCharacters : SignedInProcess {
    void SetUp() override {
        service = DevService::start({}).value();
        add_account_endpoints(*service);
        dev = std::make_unique<DevCharacters>(add_character_endpoints(*service));
        add_endpoints(*service);
        route_to_dev_service(root.path(), *service);
        program = std::make_unique<InProcessApp>(root.path(), nullptr, with_parts(make_parts(), give_media_client));
        app = program->app.get();
        const auto signed_in = sign_in_with_real_clients(*program, root.path(), *service);
        ASSERT_TRUE(signed_in) << signed_in.error();
        auto pet = shell::config::pet_window();
        pet.visible = false;
        ASSERT_TRUE(program->shell.create_window(pet));
    }
    // The endpoints a fixture needs beyond the accounts' and the characters',
    // added before the program starts.
    virtual void add_endpoints(DevService&) {}
    // A game window that records the pages it is opened on in place of
    // opening, and otherwise does nothing.
    struct RecordedGamePages : NoGameWindow {
        explicit RecordedGamePages(std::vector<std::string>& pages) : pages(pages) {}
        Result<> open_game_window(std::string page) override {
            pages.push_back(std::move(page));
            return {};
        }
        std::vector<std::string>& pages;
    };
    // Parts whose game window records the pages it is opened on
    // (`game_pages`) in place of opening.
    app::Parts recording_game_pages() {
        app::Parts parts;
        parts.game_window = std::make_shared<RecordedGamePages>(game_pages);
        return without_entrance_or_game(std::move(parts));
    }

    std::unique_ptr<DevCharacters> dev;
    std::vector<std::string> game_pages;
};

// Signed in to a development service with its conversation endpoints, in a
// process whose shell loop delivers the windows' events, with the character
// `kSignedInCharacter` chosen. A fixture adds the endpoints it needs beyond
// the conversation's in `add_endpoints`, before the program starts.

struct SignedInConversation : SignedInProcess {
    void SetUp() override {
        service = DevService::start({}).value();
        conversation = std::make_unique<DevConversation>(add_conversation_endpoints(*service));
        add_endpoints(*service);
        route_to_dev_service(root.path(), *service);
        program = std::make_unique<InProcessApp>(
            root.path(), make_shell(),
            with_parts(make_parts(), [this](InProcessApp& p, AppGiven& given) { give(p, given); }));
        app = program->app.get();
        auto client = net::make_client(program->runtime.executor(), net::service_client_config()).value();
        const auto signed_in = sign_in_to_dev_service(*program, root.path(), *service, std::move(client));
        ASSERT_TRUE(signed_in) << signed_in.error();
        ASSERT_TRUE(core::change_state(
            app->core(), [](core::AppSnapshot& s) { s.characterId = std::string(kSignedInCharacter); }));
    }
    virtual void add_endpoints(DevService&) {}
    // The shell the program runs on: one whose loop delivers the events.
    virtual std::unique_ptr<FakeShell> make_shell() { return std::make_unique<LoopShell>(); }
    // What a fixture hands the application beyond the fakes.
    virtual void give(InProcessApp&, AppGiven&) {}
    // The game progress's stream client, for a fixture that installs it.
    static void give_game_stream(InProcessApp& program, AppGiven& given) {
        given.parts.stream_http = net::make_client(program.runtime.executor(), net::stream_client_config()).value();
    }

    // The game progress installed as the companion's start leaves it, for
    // the account "dev-account" (its stream client given by `give_game_stream`;
    // its fixture makes the program with the game's own seams,
    // `without_entrance`).
    void install_game_progress() {
        app->core().session.set_signed_in(true);
        ASSERT_TRUE(app->core().session.set_identity(account::SessionIdentity{service->url(), "dev-account"}));
    }

    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return program->pump(done, limit);
    }
    // How many times the windows received `event`.
    std::size_t count(std::string_view event) const {
        return std::ranges::count_if(program->shell.emitted, [&](const auto& e) { return e.event == event; });
    }

    std::unique_ptr<DevConversation> conversation;
};

}  // namespace tulv::testing
