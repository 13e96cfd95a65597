// The real program with the development character on the desktop, for the
// tests and benchmarks of what the player sees: the development service (all
// its endpoints, in this process), a home of the program's own whose keyring
// lives in a private session, and `tulv` started on $DISPLAY. The first start
// signs the ready player (Rain, chosen) in through the login window with the
// keyboard; every later start restores that saved session, so her media are
// cached by then. Another address signs in a new player, who gets the
// first-run window. The service keeps its data in a folder of the home, so a
// test can stop it and start it again on that folder and port between two
// starts of the program. Main thread of the test; one program at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "support/dev_service.h"
#include "support/dev_service_account.h"
#include "support/dev_service_characters.h"
#include "support/dev_service_computer.h"
#include "support/dev_service_conversation.h"
#include "support/dev_service_onboarding.h"
#include "support/program.h"
#include "support/test_helpers.h"

namespace tulv::testing {

class PetProgram {
public:
    static Result<std::unique_ptr<PetProgram>> create(std::string email = std::string(kDevReadyPlayer));
    // The first start's sign-in once the process is up: by default the keys
    // of login_keys.h; a test of the login window's own fields drives it
    // itself. The start then waits until the session is saved.
    std::function<Result<>()> sign_in;
    // Called before the first start's sign-in, while the login window is
    // about to show or shown (a benchmark measures the window there).
    std::function<void()> before_sign_in;
    // False: the start returns once the process is up and signs nobody in
    // (an urgent update takes the windows over before the login shows).
    bool wait_for_sign_in = true;
    ~PetProgram();
    PetProgram(const PetProgram&) = delete;
    PetProgram& operator=(const PetProgram&) = delete;

    // Starts the program and waits until it is signed in (through the login
    // window the first time, by the saved session after), or only until the
    // process is up (`wait_for_sign_in`); `started_at` is taken just before
    // the process starts.
    Result<> start();
    // SIGTERM, and the exit status (-1 when it had to be killed).
    int stop();
    // Waits up to `limit` for the program to end by itself (a sign-out ends
    // it); its exit status, none while it still runs.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);
    // After a sign-out: the next start signs `email` in through the login
    // window, as the player who comes next would.
    void sign_in_next_as(std::string email);
    bool running() const { return m_program != nullptr; }
    pid_t pid() const;
    std::chrono::system_clock::time_point started_at() const { return m_started_at; }

    const std::filesystem::path& home() const { return m_home.path(); }
    // From now on the program runs from a folder of its own data root,
    // `program/<version>/`, started through the link `program/current`:
    // an install that updates itself. Before the first start.
    void run_from_own_folder(const std::string& version);
    // From now on the program runs from `folder` (an installed program
    // folder, or its `current` link), its route table rewritten to name
    // this service. Before the first start.
    void run_from(const std::filesystem::path& folder);
    std::filesystem::path data_root() const;
    DevService& service() { return *m_service; }
    // Stops the service and starts a new one on the same port and data
    // folder, with the same endpoints: what it knows now comes from the
    // folder. The accessors below then answer for the new one.
    Result<> restart_service();
    // The signed-in player's account id at the service, or empty text.
    std::string player() const { return m_accounts ? m_accounts->account_id(m_email) : std::string(); }
    // The service's turns and said receipts.
    const DevConversation& conversation() const { return *m_conversation; }
    DevOnboarding& onboarding() { return *m_onboarding; }
    const DevOnboarding& onboarding() const { return *m_onboarding; }
    // The service's accounts: who a session's token belongs to.
    const DevAccounts& accounts() const { return *m_accounts; }
    DevAccounts& accounts() { return *m_accounts; }
    // The service's characters and player configuration.
    DevCharacters& characters() { return *m_characters; }
    // The service's side of the computer work: beats, runs, calls.
    DevComputer& computer() { return *m_computer; }

    // The log lines of a module ("app", "player", ...) since the program's
    // last start, in order; `event` empty for all of them.
    std::vector<nlohmann::json> logged(std::string_view module, std::string_view event = {}) const;
    // Waits until `event` was logged since the last start.
    bool wait_logged(std::string_view module, std::string_view event, std::chrono::milliseconds limit) const;
    // The events of the modules since the last start, one line, for failure messages.
    std::string events() const;
    // The modules those events come from.
    static std::vector<std::string_view> log_modules();

private:
    PetProgram() = default;
    // Starts the service with its endpoints on `port` (0: a free one).
    Result<> serve(std::uint16_t port);

    TempDir m_home;
    std::unique_ptr<DevService> m_service;
    std::optional<DevConversation> m_conversation;
    std::optional<DevOnboarding> m_onboarding;
    std::optional<DevAccounts> m_accounts;
    std::optional<DevCharacters> m_characters;
    std::optional<DevComputer> m_computer;
    std::string m_email;
    std::filesystem::path m_folder;
    std::unique_ptr<Program> m_program;
    std::chrono::system_clock::time_point m_started_at;
    bool m_signed_in = false;
    // Log lines of each module written before the last start.
    std::vector<std::pair<std::string, std::size_t>> m_skip;
};

// A log line's time (its "timestampMs") as a time point; the epoch when it has none.
std::chrono::system_clock::time_point log_time(const nlohmann::json& line);
// The page's own record of a client log line (its data's "detail").
const nlohmann::json& page_detail(const nlohmann::json& line);

}  // namespace tulv::testing
