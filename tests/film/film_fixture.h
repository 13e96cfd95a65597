// The film tests' application: the real runtime and command router on the
// fake shell, a pet window shown on the desktop, and the gateway pointed at a
// development service with the film endpoints. The sign-in can be taken
// away (`signed_in`) to see what a signed-out player gets.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "core/state.h"
#include "film/film.h"
#include "net/service_context.h"
#include "support/dev_service_conversation.h"
#include "support/dev_service_films.h"
#include "support/fake_service_host.h"
#include "support/in_process_app.h"
#include "support/test_helpers.h"

namespace tulv::film {

// The development service's sign-in while `in` holds; none once it is taken
// away.
class SignInWhile final : public testing::FakeServiceHost {
public:
    SignInWhile(std::shared_ptr<net::ServiceHost> dev, std::shared_ptr<std::atomic<bool>> in)
        : m_dev(std::move(dev)), m_in(std::move(in)) {}
    Result<std::optional<net::SavedSignIn>> load_sign_in() override {
        if (!m_in->load()) return std::nullopt;
        return m_dev->load_sign_in();
    }

private:
    std::shared_ptr<net::ServiceHost> m_dev;
    std::shared_ptr<std::atomic<bool>> m_in;
};

struct FilmFixture : ::testing::Test {
    void SetUp() override {
        service = testing::DevService::start({}).value();
        films = std::make_unique<testing::DevFilms>(testing::add_film_endpoints(*service));
        testing::route_to_dev_service(root.path(), *service);
        program = std::make_unique<testing::InProcessApp>(root.path(), std::make_unique<testing::LoopShell>(),
                                                          testing::with_parts(make_parts()));
        app = program->app.get();
        program->install_router([] { return true; });
        auto client = net::make_client(program->runtime.executor(), net::service_client_config()).value();
        auto dev = testing::dev_session_service(root.path(), app->core().routes, app->core().logger,
                                                program->runtime.executor(), std::move(client), service->url());
        auto wired = std::make_shared<net::ServiceContext>(*dev);
        wired->host = std::make_shared<SignInWhile>(dev->host, signed_in);
        app->core().service.set(wired);
        auto pet = testing::named_window("pet");
        pet.size = {540, 450};
        ASSERT_TRUE(program->shell.create_window(pet));
        program->shell.windows.at("pet").position = {1200, 560};
        ASSERT_TRUE(core::change_state(app->core(), [](core::AppSnapshot& s) {
            s.overlayVisible = true;
            s.replyVolume = 40;
        }));
    }
    void TearDown() override {
        if (program) program->stop();
    }
    // The seams the program is made with (left_out_seams.h).
    virtual app::Parts make_parts() { return testing::without_entrance_or_game(); }

    void show(std::string key) { **app->film().showing.lock() = std::move(key); }
    std::optional<std::string> showing() { return **app->film().showing.lock(); }

    testing::TempDir root;
    std::shared_ptr<std::atomic<bool>> signed_in = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<testing::DevService> service;
    std::unique_ptr<testing::DevFilms> films;
    std::unique_ptr<testing::InProcessApp> program;
    app::App* app = nullptr;
};

}  // namespace tulv::film
