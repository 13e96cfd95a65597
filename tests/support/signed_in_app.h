// The end-to-end tests' application with the platform's real HTTP clients:
// signed in to the development service (`sign_in_to_dev_service`) and given
// the character media client; and the fixture of the companion's start and
// shows built on it. Header-only: the test support library links the core
// alone, the test programs the platform layer.
#pragma once

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "base/result.h"
#include "characters/asset_download.h"
#include "app/config.h"
#include "net/http_client.h"
#include "support/dev_service.h"
#include "support/dev_service_account.h"
#include "support/dev_service_characters.h"
#include "support/in_process_app.h"
#include "support/test_helpers.h"

namespace tulv::testing {

inline Result<> sign_in_with_real_clients(InProcessApp& program, const std::filesystem::path& root,
                                          const DevService& service) {
    auto client = TRY(net::make_client(program.runtime.executor(), net::service_client_config()));
    TRY(sign_in_to_dev_service(program, root, service, std::move(client)));
    program.app->set_media_http(TRY(net::make_client(program.runtime.executor(), characters::asset_client_config())));
    return {};
}

// Signed in to a development service with its accounts and characters, the
// pet window made and hidden as the start-up leaves it.
struct SignedInWithCharacters : ::testing::Test {
    void SetUp() override {
        service = DevService::start({}).value();
        add_account_endpoints(*service);
        dev = std::make_unique<DevCharacters>(add_character_endpoints(*service));
        route_to_dev_service(root.path(), *service);
        program = std::make_unique<InProcessApp>(root.path());
        app = program->app.get();
        const auto signed_in = sign_in_with_real_clients(*program, root.path(), *service);
        ASSERT_TRUE(signed_in) << signed_in.error();
        auto pet = app::config::pet_window();
        pet.visible = false;
        ASSERT_TRUE(program->shell.create_window(pet));
    }
    void TearDown() override { program->stop(); }

    GatewayReset reset;
    TempDir root;
    std::unique_ptr<DevService> service;
    std::unique_ptr<DevCharacters> dev;
    std::unique_ptr<InProcessApp> program;
    app::App* app = nullptr;
};

}  // namespace tulv::testing
