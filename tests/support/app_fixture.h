// An application wired to fakes, on a temporary data root, for tests of the
// start-up, the state protocol and the exit.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "log/runtime_log.h"
#include "support/fake_autostart.h"
#include "support/fake_credential_store.h"
#include "support/fake_shell.h"
#include "support/fake_shortcuts.h"
#include "support/fake_tray.h"
#include "support/left_out_seams.h"
#include "support/test_helpers.h"

namespace tulv::testing {

// Real facilities that replace the fixture's fakes (tests that link the
// platform layer); none: the fake.
struct RealParts {
    shell::Tray* tray = nullptr;
    shell::GlobalShortcuts* shortcuts = nullptr;
};

// Counts the registrations of the program's scheme, each of which must be
// off the main thread.
class CountedUrlScheme final : public app::UrlScheme {
public:
    explicit CountedUrlScheme(std::atomic<int>& count) : m_count(count) {}
    Result<> register_url_scheme() override;

private:
    std::atomic<int>& m_count;
};

struct AppFixture {
    // `wire` completes the platform record before the application is made
    // (a platform codec, say, which the core library cannot name).
    // `parts` makes what the start-up would hand the application (its
    // clients on the fixture's runtime, the seams the case watches); the
    // entrance and the game stay left out where it gives none
    // (left_out_seams.h). `seed` writes what the start finds in the data
    // root before the application is made (which reads some of it then).
    explicit AppFixture(settings::player_settings::PlayerSettings settings = {},
                        const std::function<void(app::Platform&)>& wire = {}, RealParts real = {},
                        const std::function<app::Parts(Runtime&)>& parts = {},
                        const std::function<void(const std::filesystem::path&)>& seed = {});
    // Stops the runtime first: work still queued on it must not outlive the
    // application it was given.
    ~AppFixture();

    std::vector<std::string> log_events(std::string_view module = "app") const;
    // The data of each `event` logged to the module, in order.
    std::vector<nlohmann::json> logged(std::string_view event, std::string_view module = "app") const;

    TempDir root;
    FakeShell shell;
    FakeTray tray;
    FakeShortcuts shortcuts;
    FakeLaunchAtLogin launch_at_login;
    FakeCredentialStore credentials;
    std::atomic<int> scheme_registrations{0};
    CountedUrlScheme url_scheme{scheme_registrations};
    // The program's own worker and pool sizes, and its report into the
    // process log.
    Runtime runtime{2, 4, log::process_runtime_report()};
    std::unique_ptr<app::App> app;
};

}  // namespace tulv::testing
