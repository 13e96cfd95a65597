// The application as the program builds it, inside one test process: the
// real runtime and command router on the fake platform (shell, tray,
// shortcuts, launch at login), driven the way the pages drive it. End-to-end
// tests of sign-in and conversation build on it.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/reply.h"
#include "log/runtime_log.h"
#include "net/http_client.h"
#include "app/app.h"
#include "base/runtime.h"
#include "shell/shell.h"
#include "support/fake_autostart.h"
#include "support/fake_credential_store.h"
#include "support/fake_shell.h"
#include "support/fake_shortcuts.h"
#include "support/fake_tray.h"
#include "support/left_out_seams.h"

namespace tulv::testing {

class DevService;

// A fake shell whose events reach the windows through the main loop, as the
// real shell delivers them, whichever thread emitted them.
class LoopShell : public FakeShell {
public:
    void emit(std::string event, std::string payload) override;
    void emit_to(std::string label, std::string event, std::string payload) override;
};

class InProcessApp;

// What a test gives the application at construction beyond the fakes.
struct AppGiven {
    app::Platform& platform;
    app::Parts& parts;
    // The client the player text catalogue is fetched with.
    std::shared_ptr<net::Client> catalogue_http = {};
    // Hears every wait for the action lock.
    std::shared_ptr<core::ActionContention> action_contention = {};
};
// Fills what the case gives, with the program's runtime at hand (for its
// clients); runs before the application is made.
using GiveParts = std::function<void(InProcessApp& program, AppGiven& given)>;

// Hands the application `parts` (the seams a test gives), then lets `more`
// add what it makes on the program's runtime.
GiveParts with_parts(app::Parts parts, GiveParts more = {});

class InProcessApp {
public:
    // An application on `root` (its logs under work/logs); `shell` replaces
    // the plain fake shell (one that delivers events through the main loop,
    // say); `give` fills the parts the case hands the application, which
    // start with the entrance and the game left out (left_out_seams.h).
    explicit InProcessApp(const std::filesystem::path& root, std::unique_ptr<FakeShell> shell = nullptr,
                          const GiveParts& give = {});
    virtual ~InProcessApp();
    InProcessApp(const InProcessApp&) = delete;
    InProcessApp& operator=(const InProcessApp&) = delete;

    // Installs the command router once the application is wired, with the
    // player's locale store as the program wires it. Without `signed_in` the
    // gate asks the session.
    void install_router(std::function<bool()> signed_in = {});
    // Stops the runtime: tasks end before anything they use goes. A derived
    // fixture whose members tasks reach calls it in its own destructor.
    void stop();

    // Plays the main thread until `done` or `limit`; the login page's part is
    // played too: `login-leave` is answered with `login_left`.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Plays the main thread until no task of one of these names runs on the
    // program's runtime (the work a step set going is over, requests and
    // writes included) or `limit`; false then.
    bool pump_until_ended(const std::vector<std::string>& names,
                          std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Invokes a command as a page of the window `label` does; the answer
    // arrives while the main thread is played.
    std::shared_future<shell::InvokeResult> start(std::string label, std::string command,
                                           nlohmann::json args = nlohmann::json::object());
    // The same with a raw body (the commands that take bytes).
    std::shared_future<shell::InvokeResult> start_raw(std::string label, std::string command, std::string bytes);
    // "ok <answer>", "error <text>", or "no answer" after `limit`.
    std::string finish(const std::shared_future<shell::InvokeResult>& answer,
                       std::chrono::milliseconds limit = std::chrono::seconds(20));
    std::string invoke(std::string label, std::string command, nlohmann::json args = nlohmann::json::object()) {
        return finish(start(std::move(label), std::move(command), std::move(args)));
    }
    // Runs a task on the program's runtime and plays the main thread until
    // it ends; none when it did not end within the limit.
    template <class T>
    std::optional<T> run(Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        auto out = std::make_shared<std::optional<T>>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        app->spawn(keep_outcome(std::move(task), out, done), "test-run");
        if (!pump([&] { return done->load(); }, limit)) return std::nullopt;
        return std::move(*out);
    }
    // The same for a task without an outcome: true once it ended.
    bool run(Task<void> task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return run(outcome_of(std::move(task)), limit).has_value();
    }

    std::unique_ptr<FakeShell> shell_owner;
    FakeShell& shell;
    FakeTray tray;
    FakeShortcuts shortcuts;
    FakeLaunchAtLogin launch_at_login;
    FakeCredentialStore credentials;
    // The program's own worker and pool sizes and report.
    Runtime runtime{2, 4, log::process_runtime_report()};
    std::unique_ptr<app::App> app;
    shell::InvokeHandler handler;

private:
    template <class T>
    static Task<void> keep_outcome(Task<T> task, std::shared_ptr<std::optional<T>> out,
                                   std::shared_ptr<std::atomic<bool>> done) {
        out->emplace(co_await std::move(task));
        done->store(true);
    }

    static Task<bool> outcome_of(Task<void> task) {
        co_await std::move(task);
        co_return true;
    }

    std::size_t m_answered = 0;
};

// The route table under `root` listing only the development service; written
// before the application on `root` starts.
void route_to_dev_service(const std::filesystem::path& root, const DevService& service);

// The application as the end-to-end tests start it: signed in to the
// development service (the application's service context as the start-up
// wires it, with `client`, a real HTTP client of the platform layer), its
// pages' commands admitted as signed in, and the player's language "zh".
Result<> sign_in_to_dev_service(InProcessApp& program, const std::filesystem::path& root, const DevService& service,
                                std::shared_ptr<net::Client> client);

}  // namespace tulv::testing
