// GCC 12 at -O2 takes the JSON answer of a command task for maybe
// uninitialised where the task machinery moves it into the reply
// (commands/spec.h), as in the voice commands; it is always set. It is
// reported inside the JSON header, which this file's own header already
// brings in, so it is switched off before every include.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "support/in_process_app.h"

#include <algorithm>
#include <thread>

#include "net/gateway.h"
#include "net/routes.h"
#include "characters/queries.h"
#include "app/command_table.h"
#include "commands/router.h"
#include "desktop/apps_task.h"
#include "log/logger.h"
#include "settings/locale_command.h"
#include "settings/locale_store.h"
#include "settings/player_settings.h"
#include "support/dev_service.h"
#include "support/dev_service_conversation.h"
#include "support/fake_command_calls.h"
#include "support/test_helpers.h"

namespace tulv::testing {

using namespace std::chrono_literals;

void LoopShell::emit(std::string event, std::string payload) {
    post_to_main([this, event = std::move(event), payload = std::move(payload)]() mutable {
        FakeShell::emit(std::move(event), std::move(payload));
    });
}

void LoopShell::emit_to(std::string label, std::string event, std::string payload) {
    post_to_main([this, label = std::move(label), event = std::move(event), payload = std::move(payload)]() mutable {
        FakeShell::emit_to(std::move(label), std::move(event), std::move(payload));
    });
}

GiveParts with_parts(app::Parts parts, GiveParts more) {
    return [parts = std::move(parts), more = std::move(more)](InProcessApp& program, AppGiven& given) {
        given.parts = parts;
        if (more) more(program, given);
    };
}

InProcessApp::InProcessApp(const std::filesystem::path& root, std::unique_ptr<FakeShell> shell, const GiveParts& give)
    : shell_owner(shell ? std::move(shell) : std::make_unique<FakeShell>()), shell(*shell_owner) {
    app::Platform platform{this->shell, tray, shortcuts, launch_at_login, nullptr, &credentials, nullptr};
    app::Parts parts = without_entrance_or_game();
    AppGiven given{platform, parts};
    if (give) give(*this, given);
    auto core = std::make_unique<core::AppCore>(root, std::make_shared<net::routes::RouteTable>(root),
                                               log::Logger(root / "work/logs", "s"),
                                               settings::player_settings::PlayerSettings{}, app::initial_state({}, 0),
                                               std::move(given.catalogue_http), std::move(given.action_contention));
    app = std::make_unique<app::App>(std::move(platform), runtime, std::move(core), std::move(parts));
}

InProcessApp::~InProcessApp() {
    stop();
    shell.drop_main();
}

void InProcessApp::stop() { runtime.stop(); }

namespace {

// The router's calls on the application: the sign-in fact the test gives (or
// the session's), the locale beside the catalogue, and of a save's
// follow-ups only the one the program wires that these tests watch.
class RouterCalls final : public commands::GateFacts,
                          public settings::locale_command::CatalogueLocale,
                          public NoFollowUps {
public:
    RouterCalls(app::App& app, std::function<bool()> signed_in)
        : CatalogueLocale(app.core().catalogue), m_app(app), m_signed_in(std::move(signed_in)) {}

    bool update_installing() const override { return false; }
    bool is_signed_in() const override { return m_signed_in ? m_signed_in() : m_app.core().session.is_signed_in(); }

    void refresh_catalogue(std::string tag) override {
        characters::queries::spawn_catalogue_refresh(*m_app.contexts().characters, std::move(tag));
    }

    // As the program wires it: a settings save wakes the installed-apps task.
    void wake_desktop_awareness() override { m_app.apps().wake.signal(); }

private:
    app::App& m_app;
    std::function<bool()> m_signed_in;
};

}  // namespace

void InProcessApp::install_router(std::function<bool()> signed_in) {
    const auto calls = std::make_shared<RouterCalls>(*app, std::move(signed_in));
    commands::CommandServices services;
    services.gate = calls;
    services.locale = calls;
    services.settings = calls;
    handler = app::command_invoke_handler(*app, std::move(services));
}

bool InProcessApp::pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        shell.drain_main();
        // Read under the record's lock: the runtime's threads emit meanwhile.
        // A test may clear the record of emitted events.
        int leaves = 0;
        {
            std::lock_guard lock(shell.record_mutex);
            m_answered = std::min(m_answered, shell.emitted.size());
            for (; m_answered < shell.emitted.size(); ++m_answered)
                if (shell.emitted[m_answered].event == "login-leave") ++leaves;
        }
        // `login_left` runs in place and answers before the handler returns.
        for (; leaves > 0 && handler; --leaves)
            handler(shell::InvokeRequest{"login", "login_left", shell::BodyKind::json, "{}"}, [](shell::InvokeResult) {});
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

bool InProcessApp::pump_until_ended(const std::vector<std::string>& names, std::chrono::milliseconds limit) {
    const auto none_running = [&] {
        const auto running = running_task_names(runtime.executor());
        return std::none_of(running.begin(), running.end(), [&](const std::string& name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        });
    };
    // What the tasks handed to the main thread before they ended runs too,
    // and may have started another of them.
    return pump(
        [&] {
            if (!none_running()) return false;
            shell.drain_main();
            return none_running();
        },
        limit);
}

std::shared_future<shell::InvokeResult> InProcessApp::start(std::string label, std::string command, nlohmann::json args) {
    auto answer = std::make_shared<std::promise<shell::InvokeResult>>();
    std::shared_future<shell::InvokeResult> future = answer->get_future().share();
    handler(shell::InvokeRequest{std::move(label), std::move(command), shell::BodyKind::json, args.dump()},
            [answer](shell::InvokeResult r) { answer->set_value(std::move(r)); });
    return future;
}

std::shared_future<shell::InvokeResult> InProcessApp::start_raw(std::string label, std::string command,
                                                               std::string bytes) {
    auto answer = std::make_shared<std::promise<shell::InvokeResult>>();
    std::shared_future<shell::InvokeResult> future = answer->get_future().share();
    handler(shell::InvokeRequest{std::move(label), std::move(command), shell::BodyKind::bytes, std::move(bytes)},
            [answer](shell::InvokeResult r) { answer->set_value(std::move(r)); });
    return future;
}

std::string InProcessApp::finish(const std::shared_future<shell::InvokeResult>& answer,
                                std::chrono::milliseconds limit) {
    if (!pump([&] { return answer.wait_for(0s) == std::future_status::ready; }, limit)) return "no answer";
    const auto& r = answer.get();
    return r ? "ok " + commands::answer_text(*r) : "error " + r.error();
}

void route_to_dev_service(const std::filesystem::path& root, const DevService& service) {
    const nlohmann::json routes = {{"routes", {{{"id", "local"}, {"url", service.url()}}}}};
    write_file(root / "config/service.json", routes.dump());
}

Result<> sign_in_to_dev_service(InProcessApp& program, const std::filesystem::path& root, const DevService& service,
                                std::shared_ptr<net::Client> client) {
    auto& app = *program.app;
    program.install_router([] { return true; });
    app.core().service.set(dev_session_service(root, app.core().routes, app.core().logger, program.runtime.executor(),
                                        std::move(client), service.url()));
    const auto stored = settings::locale_store::store_locale(app.core().catalogue.state, "zh");
    if (!stored) return fail(stored.error());
    return {};
}

}  // namespace tulv::testing
