// `scripts/run` as a newcomer uses it: the development service and the real
// program with a temporary home, a session bus and a keyring of their own,
// on an X display of their own. The first case signs in through the login
// window with the keyboard (xdotool), stops the run, starts it again and
// finds the session restored; a later case starts from that saved session
// instead of signing in again. It uses the programs of this build
// (TULV_RUN_BUILD_DIR) and never runs the machine setup.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/dev_service_account.h"
#include "support/dev_service_conversation.h"
#include "support/login_keys.h"
#include "support/page_inspector.h"
#include "support/program.h"
#include "support/test_helpers.h"
#include "shell/private_display.h"

#include "support/xlib.h"

extern char** environ;

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// How long the program under the sanitizers may take to show its first
// window or restore a session, on a machine busy with the other tests.
constexpr auto kStartLimit = 120s;

// The session of one run: its own bus with an unlocked keyring whose files
// stay in the home (so the second run finds the first run's entry), then
// scripts/run in place of the shell, its id written down so that it can be
// stopped in order. The script leads a process group of its own, apart
// from the bus and the keyring, as a terminal's command does: a terminal's
// Ctrl+C reaches that group and nothing of the desktop.
constexpr const char* kSession = R"(
printf %s tulv-test | gnome-keyring-daemon --foreground --unlock --components=secrets >"$HOME/keyring.out" 2>&1 &
for _ in $(seq 200); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.05
done
echo $$ >"$HOME/run.pid"
exec setsid "$TULV_SOURCE_DIR/scripts/run" --no-setup
)";

// A process of /proc: its parent, its process group, its state letter and
// its command name.
struct Listed {
    pid_t pid = 0, parent = 0, group = 0;
    char state = 0;
    std::string name;
};
std::optional<Listed> listed(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    Listed out;
    out.pid = std::atoi(pid.c_str());
    out.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    rest >> out.state >> out.parent >> out.group;
    return out;
}
std::optional<Listed> first_process(const std::function<bool(const Listed&)>& wanted) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (const auto process = listed(name); process && wanted(*process)) return process;
    }
    return std::nullopt;
}
// Running, not merely waiting to be reaped by its parent.
bool running(pid_t pid) {
    const auto process = listed(std::to_string(pid));
    return process && process->state != 'Z';
}

// The limit keeps a hung tool from holding the test; xdotool cut short in
// the middle of a key sequence would leave a key held down, so it is long.
bool run_quietly(const std::string& command, int seconds = 120) {
    return std::system(("timeout " + std::to_string(seconds) + " " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// What stands between a typed shortcut and the program, for the message of a
// shortcut that reached no handler: a client holding the whole keyboard (an
// active grab takes every key), whether any client holds Ctrl+Shift+Return
// (the program's own grab should), and the modifiers the server has down.
bool g_grab_refused = false;
std::string keyboard_report() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return "the display did not answer";
    const Window root = DefaultRootWindow(display);
    std::string report;
    const int keyboard = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (keyboard == GrabSuccess) {
        XUngrabKeyboard(display, CurrentTime);
        report = "no client holds the keyboard";
    } else {
        report = "a client holds the keyboard (grab status " + std::to_string(keyboard) + ")";
    }
    // A grab of the same keys fails with BadAccess while another client's stands.
    g_grab_refused = false;
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent* error) {
        if (error->error_code == BadAccess) g_grab_refused = true;
        return 0;
    });
    const KeyCode enter = XKeysymToKeycode(display, XK_Return);
    XGrabKey(display, enter, ControlMask | ShiftMask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    if (!g_grab_refused) XUngrabKey(display, enter, ControlMask | ShiftMask, root);
    XSync(display, False);
    XSetErrorHandler(previous);
    report += g_grab_refused ? "; Ctrl+Shift+Return is held by a client" : "; no client holds Ctrl+Shift+Return";
    Window root_back = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display, root, &root_back, &child, &x, &y, &wx, &wy, &mask);
    report += "; modifier mask down: " + std::to_string(mask & 0xff);
    XCloseDisplay(display);
    return report;
}

bool have_tool(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// One `scripts/run` in a process group of its own; whatever happens, the
// group is gone when this ends.
class ScriptRun {
public:
    ScriptRun(const fs::path& home, int number)
        : m_home(home), m_output(home / ("run-" + std::to_string(number) + ".out")) {
        fs::remove(home / "run.pid");
        const char* source = std::getenv("TULV_SOURCE_DIR");
        const char* binary = std::getenv("TULV_BINARY_DIR");
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            if (entry.starts_with("HOME=") || entry.starts_with("XDG_") ||
                entry.starts_with("DBUS_SESSION_BUS_ADDRESS=") || entry.starts_with("TULV_RUN_"))
                continue;
            env.emplace_back(entry);
        }
        env.push_back("HOME=" + home.string());
        env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
        env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
        env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
        env.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
        env.push_back(std::string("TULV_RUN_BUILD_DIR=") + (binary ? binary : "."));
        env.push_back("TULV_RUN_DIR=" + (home / "run").string());
        if (source) env.push_back(std::string("TULV_SOURCE_DIR=") + source);
        fs::create_directories(home / "runtime");
        ::chmod((home / "runtime").c_str(), 0700);

        std::vector<std::string> arguments{"dbus-run-session", "--", "bash", "-c", kSession};
        std::vector<char*> argv, envp;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawnp(&m_pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }

    ~ScriptRun() { end_group(); }
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

    bool started() const { return m_pid > 0; }
    std::string output() const { return fs::exists(m_output) ? read_text(m_output) : std::string(); }
    // What the development service printed (scripts/run keeps it in the run folder).
    std::string service_output() const {
        const auto path = m_home / "run/service.out";
        return fs::exists(path) ? read_text(path) : std::string();
    }
    bool service_saw(std::string_view request) const {
        return service_output().find("request " + std::string(request) + "\n") != std::string::npos;
    }

    // The script's process id (its process group's too), once it wrote it.
    pid_t script() const {
        const auto pid_file = m_home / "run.pid";
        return fs::exists(pid_file) ? std::atoi(read_text(pid_file).c_str()) : 0;
    }

    // The program of this run (a `tulv` in the script's process group).
    std::optional<pid_t> program() const {
        const pid_t group = script();
        if (group <= 0) return std::nullopt;
        const auto found = first_process([&](const Listed& p) { return p.group == group && p.name == "tulv"; });
        return found ? std::optional(found->pid) : std::nullopt;
    }
    // The development service the script started.
    std::optional<pid_t> service() const {
        const pid_t parent = script();
        if (parent <= 0) return std::nullopt;
        const auto found = first_process([&](const Listed& p) { return p.parent == parent && p.name == "dev_service"; });
        return found ? std::optional(found->pid) : std::nullopt;
    }

    // Stops scripts/run with SIGTERM (it stops the program, then the
    // service); its exit status, or nothing when it did not end in time.
    std::optional<int> stop(std::chrono::milliseconds limit) {
        if (m_pid <= 0) return std::nullopt;
        if (const pid_t pid = script(); pid > 0) ::kill(pid, SIGTERM);
        return ended(limit);
    }
    // Ctrl+C as a terminal sends it: SIGINT to the script's whole group.
    bool interrupt() const {
        const pid_t pid = script();
        return m_pid > 0 && pid > 0 && ::kill(-pid, SIGINT) == 0;
    }

    // The run's exit status once its session ended, or nothing in time.
    std::optional<int> ended(std::chrono::milliseconds limit) {
        if (m_pid <= 0) return std::nullopt;
        int status = 0;
        std::optional<int> result;
        wait_until(
            [&] {
                if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
                result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            },
            limit);
        if (result) m_reaped = true;
        end_group();
        return result;
    }

private:
    // The script's group and the session's (the script's service ends with
    // the script).
    void end_group() {
        if (m_pid <= 0) return;
        const pid_t group = script();
        for (const pid_t each : {group, m_pid})
            if (each > 0) ::kill(-each, SIGTERM);
        wait_until(
            [&] {
                if (!m_reaped && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid) m_reaped = true;
                return ::kill(-m_pid, 0) != 0 && (group <= 0 || ::kill(-group, 0) != 0);
            },
            5s);
        if (group > 0) ::kill(-group, SIGKILL);
        ::kill(-m_pid, SIGKILL);
        if (!m_reaped) ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    fs::path m_home;
    fs::path m_output;
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// The lines of one module's log ("app", "conversation", ...).
std::vector<json> log_lines(const fs::path& root, std::string_view module = "app") {
    std::vector<json> out;
    const auto path = root / "work/logs" / (std::string(module) + ".jsonl");
    if (!fs::exists(path)) return out;
    for (const auto& line : read_lines(path)) {
        auto value = json::parse(line, nullptr, false);
        if (value.is_object()) out.push_back(std::move(value));
    }
    return out;
}

std::vector<json> logged(const fs::path& root, std::string_view event, std::string_view module = "app") {
    std::vector<json> out;
    for (auto& line : log_lines(root, module))
        if (line.value("event", "") == event) out.push_back(std::move(line));
    return out;
}

std::string events_of(const fs::path& root) {
    std::string out;
    for (const auto& line : log_lines(root)) {
        const std::string event = line.value("event", "?");
        out += event;
        // The restore's outcome says why a session was not taken up; a
        // refused navigation, which frame the shell kept out.
        if ((event.starts_with("session_restore") || event == "navigation_refused") && line.contains("data"))
            out += line["data"].dump();
        out += " ";
    }
    return out;
}

// What the cases need beyond the build: the display first, then the tools.
void check_machine() {
    for (const char* tool : {"Xvfb", "dbus-run-session", "dbus-send", "gnome-keyring-daemon", "xdotool"})
        ASSERT_TRUE(have_tool(tool)) << tool << " is missing: scripts/setup installs it";
    ASSERT_TRUE(use_own_display()) << "Xvfb did not start";
}

// A home whose run saved a session (the first case leaves its own), so that a
// later case restores it instead of signing in again through the keyboard.
std::unique_ptr<TempDir>& home_with_session() {
    static std::unique_ptr<TempDir> home;
    return home;
}

// Signs the ready player in through the login window of `run`'s program,
// then waits until the session is saved.
Result<> sign_in_through_the_login_window(const ScriptRun& run, pid_t program, const fs::path& data_root) {
    const auto saved_before = logged(data_root, "tulv_session_persisted").size();
    // Every sign-in here is the first run of its home: whatever the log
    // holds is this run's.
    TRY(sign_in_with_keys(
        program, kDevReadyPlayer, kDevEmailCode, [&](std::string_view request) { return run.service_saw(request); },
        [&](std::string_view event) { return !logged(data_root, event).empty(); }));
    if (!wait_until([&] { return logged(data_root, "tulv_session_persisted").size() > saved_before; }, 30s))
        return fail("the session was not saved");
    return {};
}

// The home of a later case: the one a passed case saved a session in, or
// a new one, with what its log held before this case's run.
struct RunHome {
    std::unique_ptr<TempDir> home;
    bool restoring = false;
    fs::path data_root;
    std::size_t restored_before = 0;
};
RunHome take_home() {
    RunHome taken;
    taken.home = std::move(home_with_session());
    taken.restoring = taken.home != nullptr;
    if (!taken.home) taken.home = std::make_unique<TempDir>();
    taken.data_root = *taken.home / "run/data/app.tulv.companion";
    taken.restored_before = logged(taken.data_root, "session_restore_verified").size();
    return taken;
}

// A run of a home that saved a session restores it; a new home signs in.
Result<> restored_or_signed_in(const ScriptRun& run, pid_t program, const RunHome& taken) {
    const fs::path& data_root = taken.data_root;
    const std::size_t restored_before = taken.restored_before;
    if (taken.restoring) {
        if (!wait_until([&] { return logged(data_root, "session_restore_verified").size() > restored_before; },
                        kStartLimit))
            return fail("no restore; events: " + events_of(data_root) + "\n" + run.output());
        return {};
    }
    if (auto signed_in = sign_in_through_the_login_window(run, program, data_root); !signed_in)
        return fail(signed_in.error() + "; events: " + events_of(data_root) + "\n" + run.service_output());
    return {};
}

TEST(RunScript, SignsInThroughTheLoginWindowAndTheNextRunRestoresTheSession) {
    ASSERT_NO_FATAL_FAILURE(check_machine());
    auto home = std::make_unique<TempDir>();
    const fs::path data_root = *home / "run/data/app.tulv.companion";
    std::string account_id;
    {
        ScriptRun run(home->path(), 1);
        ASSERT_TRUE(run.started());
        std::optional<pid_t> program;
        ASSERT_TRUE(wait_until([&] { return (program = run.program()).has_value(); }, 60s)) << run.output();
        ASSERT_TRUE(wait_until([&] { return login_window(*program).has_value(); }, kStartLimit))
            << "no login window; " << own_display_state() << "; events: " << events_of(data_root)
            << stall_report(*program) << "\n"
            << run.output();
        std::smatch printed;
        const std::string output = run.output();
        ASSERT_TRUE(std::regex_search(output, printed, std::regex("the code ([0-9]+)\\.")))
            << "scripts/run did not print the sign-in code:\n" << output;
        const std::string code = printed[1];
        EXPECT_EQ(code, kDevEmailCode);
        const auto signed_in = sign_in_through_the_login_window(run, *program, data_root);
        ASSERT_TRUE(signed_in) << signed_in.error() << "; events: " << events_of(data_root) << "\n"
                               << run.service_output();
        account_id = logged(data_root, "tulv_session_persisted").front()["data"].value("accountId", "");
        EXPECT_FALSE(account_id.empty());
        EXPECT_TRUE(fs::exists(data_root / "config/account.local.json"));
        EXPECT_TRUE(wait_until([&] { return !login_window(*program).has_value(); }, 20s))
            << "the login window stayed after the sign-in";
        EXPECT_EQ(run.stop(60s), 0) << run.output();
    }

    ScriptRun again(home->path(), 2);
    ASSERT_TRUE(again.started());
    ASSERT_TRUE(wait_until([&] { return !logged(data_root, "session_restore_verified").empty(); }, kStartLimit))
        << "events: " << events_of(data_root) << stall_report(again.program().value_or(0)) << "\n"
        << again.output() << again.service_output();
    EXPECT_EQ(logged(data_root, "session_restore_verified").front()["data"].value("accountId", ""), account_id);
    // The restore asked the service, whose log follows within a moment.
    EXPECT_TRUE(wait_until([&] { return again.service_saw("GET /api/account"); }, 5s)) << again.service_output();
    // Nobody signed in again.
    EXPECT_EQ(logged(data_root, "tulv_session_persisted").size(), 1u);
    EXPECT_EQ(again.stop(60s), 0) << again.output();
    if (!HasFailure()) home_with_session() = std::move(home);
}

// Ctrl+C in the terminal reaches the script's whole process group at once.
// The program ends first, in order, while the service it signs off from is
// still up; the service ends after it, and nothing of the run is left.
TEST(RunScript, CtrlCEndsTheProgramFirstAndTheServiceAfterIt) {
    ASSERT_NO_FATAL_FAILURE(check_machine());
    // The first case's home when it passed; else a new one, signed in here.
    RunHome taken = take_home();
    auto& home = taken.home;
    const fs::path& data_root = taken.data_root;
    ScriptRun run(home->path(), 4);
    ASSERT_TRUE(run.started());
    std::optional<pid_t> program, service;
    ASSERT_TRUE(wait_until([&] { return (program = run.program()).has_value(); }, 60s)) << run.output();
    ASSERT_TRUE(wait_until([&] { return (service = run.service()).has_value(); }, 60s)) << run.output();
    const auto ready = restored_or_signed_in(run, *program, taken);
    ASSERT_TRUE(ready) << ready.error();
    const auto shutdowns_before = logged(data_root, "shutdown").size();
    // The run's warnings wait for the program's last log upload, which
    // fails when the service went first.
    const auto upload_failures_before = logged(data_root, "log_upload_failed").size();

    ASSERT_TRUE(run.interrupt());
    // The service seen gone while the program still runs is the fault;
    // the program is looked at after the service, so never the other way.
    bool service_went_first = false;
    ASSERT_TRUE(wait_until(
        [&] {
            if (!running(*service) && running(*program)) service_went_first = true;
            return !running(*program);
        },
        60s))
        << "the program did not end; events: " << events_of(data_root);
    EXPECT_FALSE(service_went_first) << run.service_output();
    EXPECT_EQ(logged(data_root, "shutdown").size(), shutdowns_before + 1) << events_of(data_root);
    EXPECT_EQ(logged(data_root, "log_upload_failed").size(), upload_failures_before) << events_of(data_root);
    EXPECT_TRUE(wait_until([&] { return !running(*service); }, 30s)) << "the service outlived the run";
    EXPECT_EQ(run.ended(60s), 0) << run.output();
    if (!HasFailure()) home_with_session() = std::move(home);
}

// A visible window of the program by its exact title, with where it stands.
struct Placed {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;
};
std::optional<Placed> visible_window(pid_t program, const std::string& title) {
    std::istringstream ids(command_output("xdotool search --all --onlyvisible --pid " + std::to_string(program) +
                                          " --name '^" + title + "$'"));
    Placed placed;
    if (!(ids >> placed.id)) return std::nullopt;
    const std::string text = command_output("xdotool getwindowgeometry " + placed.id);
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("Position: (-?[0-9]+),(-?[0-9]+)[\\s\\S]*Geometry: ([0-9]+)x([0-9]+)")))
        return std::nullopt;
    placed.x = std::stoi(m[1]);
    placed.y = std::stoi(m[2]);
    placed.width = std::stoi(m[3]);
    placed.height = std::stoi(m[4]);
    return placed;
}

// The shortcut that puts the chat away reaches its page as Control and
// Shift first; the Return typed after it comes back must reach the page
// (a key WebKit handed back to GTK after the window hid once took it).
// A failure names the window holding the keyboard: a key that reached no
// handler once in a full parallel run was never seen again under load.
TEST(RunScript, CtrlShiftEnterOpensTheChatBesideHerAndPutsItAway) {
    ASSERT_NO_FATAL_FAILURE(check_machine());
    // The first case's home when it passed; else a new one, signed in here.
    RunHome taken = take_home();
    auto& home = taken.home;
    const fs::path& data_root = taken.data_root;
    // The service starts with a long conversation to show; the chat's page
    // tells through WebKit's inspector when its message box has the keys
    // (the page stays open until the program ends: an inspected page that
    // closes takes the web process down).
    const auto inspector = PageInspector::on_free_port();
    ASSERT_TRUE(inspector) << inspector.error();
    ::setenv("TULV_DEV_HISTORY", "30", 1);
    ::setenv("WEBKIT_INSPECTOR_HTTP_SERVER", inspector->address().c_str(), 1);
    ScriptRun run(home->path(), 3);
    ::unsetenv("TULV_DEV_HISTORY");
    ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    // True once the message box takes typed keys: enabled, focused in its
    // page, and that page focused (its window holds the keyboard), holding
    // `text`; with a text, Enter sends it then (the send button is enabled:
    // no earlier line is still being sent).
    const auto box_has_the_keys = [&](const std::string& text) {
        const auto answer = inspector->evaluate(
            "chat", "(() => { const box = document.querySelector('.chat-input');"
                    "  const send = document.querySelector('.chat-send');"
                    "  return !!box && !box.disabled && document.activeElement === box && document.hasFocus()"
                    "    && box.value === " + json(text).dump() + " && (box.value === '' || !send.disabled); })()",
            10s);
        return answer && *answer == true;
    };
    const auto focus_chat = [&](const std::string& id) { return run_quietly("xdotool windowfocus --sync " + id); };
    ASSERT_TRUE(run.started());
    std::optional<pid_t> program;
    ASSERT_TRUE(wait_until([&] { return (program = run.program()).has_value(); }, 60s)) << run.output();
    const auto ready = restored_or_signed_in(run, *program, taken);
    ASSERT_TRUE(ready) << ready.error();

    const std::string pet_title = "Tulv · 桌面角色";
    std::optional<Placed> pet;
    ASSERT_TRUE(wait_until([&] { return (pet = visible_window(*program, pet_title)).has_value(); }, 90s))
        << "her window never showed; events: " << events_of(data_root);
    ASSERT_TRUE(wait_until([&] { return !login_window(*program).has_value(); }, 30s));

    // The chat window carries the product's name, as the login window did.
    std::optional<Placed> chat;
    // Its first showing makes a web view, which takes a while on a busy machine.
    const bool typed = run_quietly("xdotool key ctrl+shift+Return");
    ASSERT_TRUE(wait_until([&] { return (chat = visible_window(*program, "Tulv")).has_value(); }, kStartLimit))
        << "no chat window; xdotool " << (typed ? "typed the keys" : "failed or timed out")
        << "; the keyboard's window: " << command_output("xdotool getwindowfocus getwindowname") << "; "
        << keyboard_report() << "; shortcut presses logged: " << logged(data_root, "shortcut_pressed").size()
        << "; events: " << events_of(data_root);
    EXPECT_EQ(chat->width, 360);
    EXPECT_EQ(chat->height, 560);
    // Beside her: standing against her drawn shape inside her box (the
    // window's right part but 240 px) and never past it, bottoms aligned (the
    // pet's window reaches below the work area by the dock's margin, so
    // within a few pixels).
    const int box_left = pet->x + 240, box_right = pet->x + pet->width;
    EXPECT_TRUE(chat->x + chat->width >= box_left && chat->x + chat->width < box_right)
        << "chat at " << chat->x << ", her box " << box_left << ".." << box_right;
    EXPECT_NEAR(chat->y + chat->height, pet->y + pet->height, 8);
    if (have_tool("import")) {
        EXPECT_TRUE(run_quietly("import -window root " + (*home / "chat-beside-her.png").string(), 60));
        // Kept for a person to look at, as the other real-window tests keep theirs.
        if (const char* shots = std::getenv("TULV_SHOTS_DIR")) {
            std::error_code ignored;
            fs::copy_file(*home / "chat-beside-her.png", fs::path(shots) / "chat-beside-her.png",
                          fs::copy_options::overwrite_existing, ignored);
        }
    }
    // Its page mounts after the window shows, later still on a busy machine
    // (the web view's first load); its first request is the history.
    ASSERT_TRUE(wait_until(
        [&] {
            return inspector->value_or_failure("chat", "document.getElementById('app')?.dataset.view ?? null") ==
                   "chat-window";
        },
        kStartLimit))
        << "the chat page never mounted; events: " << events_of(data_root);
    ASSERT_TRUE(wait_until(
        [&] { return run.service_saw("GET /api/characters/" + std::string(kDevReadyCharacter) + "/history"); },
        20s))
        << "the mounted chat never asked for its history; events: " << events_of(data_root);
    // The script's demonstration turns are the ready player's: its chat
    // opens on the newest, the video card's line.
    EXPECT_TRUE(wait_until(
        [&] {
            const auto shown = inspector->evaluate("chat", "document.body.innerText.includes('动起来呢？')");
            return shown && *shown == true;
        },
        30s))
        << "the ready player's chat does not show its film cards";

    // A line typed into the message box and Enter: the service takes the
    // turn and answers it, the player's line and the answer are in its
    // record, and the answer came back to the program's windows.
    const std::string said = "hello from the keyboard";
    const std::string answer = dev_plain_reply(said);
    const std::string character(kDevReadyCharacter);
    ASSERT_TRUE(focus_chat(chat->id));
    ASSERT_TRUE(wait_until([&] { return box_has_the_keys(""); }, 30s))
        << "the message box never took the keys; events: " << events_of(data_root);
    ASSERT_TRUE(type_line(chat->id, said));
    ASSERT_TRUE(wait_until([&] { return run.service_saw("POST /api/characters/" + character + "/turns"); }, 30s))
        << "the line never reached the service; events: " << events_of(data_root) << "\n" << run.service_output();
    // Whether the service's record holds the line `line` with its answer
    // (in the history of the account signed in, the only one with turns).
    const auto recorded = [&](const std::string& line) {
        const auto path = *home / "run/service/chat-history.json";
        const json all = fs::exists(path) ? json::parse(read_text(path), nullptr, false) : json();
        if (!all.is_object()) return false;
        for (const auto& histories : all)
            if (histories.is_object() && histories.contains(character) && histories[character].is_array())
                for (const auto& turn : histories[character])
                    if (turn.value("said", "") == line && turn.value("reply", "") == dev_plain_reply(line)) return true;
        return false;
    };
    EXPECT_TRUE(wait_until([&] { return recorded(said); }, 10s)) << "the service kept no turn \"" << said << "\"";
    const auto answered = [&] {
        for (const auto& line : logged(data_root, "reply_routed", "conversation"))
            if (line.contains("data") && line["data"].value("text", "") == answer) return true;
        return false;
    };
    EXPECT_TRUE(wait_until(answered, 30s)) << "the answer never reached her; events: " << events_of(data_root);

    // Put away with a draft in the box and brought back, it is the same
    // window again with the draft still in the box: Enter sends it.
    const std::string draft = "a draft kept aside";
    (void)inspector->evaluate(
        "chat", "(window.__keys = [], ['keydown', 'compositionstart', 'compositionend', 'focus', 'blur'].forEach((t) =>"
                " window.addEventListener(t, (e) => window.__keys.push([t, e.key, e.keyCode, e.isComposing, e.shiftKey,"
                " e.ctrlKey]), true)), 1)");
    ASSERT_TRUE(focus_chat(chat->id));
    ASSERT_TRUE(wait_until([&] { return box_has_the_keys(""); }, 30s)) << "the sent line stayed in the box";
    run_quietly("xdotool type --delay 30 '" + draft + "'");
    ASSERT_TRUE(wait_until([&] { return box_has_the_keys(draft); }, 30s)) << "the draft did not reach the box";
    run_quietly("xdotool key ctrl+shift+Return");
    EXPECT_TRUE(wait_until([&] { return !visible_window(*program, "Tulv").has_value(); }, 20s));
    run_quietly("xdotool key ctrl+shift+Return");
    std::optional<Placed> again;
    ASSERT_TRUE(wait_until([&] { return (again = visible_window(*program, "Tulv")).has_value(); }, 20s));
    EXPECT_EQ(again->id, chat->id);
    ASSERT_TRUE(focus_chat(again->id));
    EXPECT_TRUE(wait_until([&] { return box_has_the_keys(draft); }, 60s)) << "the draft was not kept in the box";
    run_quietly("xdotool key Return");
    EXPECT_TRUE(wait_until([&] { return recorded(draft); }, 60s))
        << "the draft was not sent; the keyboard's window: " << command_output("xdotool getwindowfocus getwindowname")
        << "the box: "
        << inspector
               ->evaluate("chat", "(() => { const box = document.querySelector('.chat-input');"
                                  "  return [box.value, document.activeElement === box, document.hasFocus(),"
                                  "    document.querySelector('.chat-send').disabled]; })()")
               .value_or(json("no answer"))
               .dump()
        << "; keys: " << inspector->evaluate("chat", "window.__keys").value_or(json("no answer")).dump()
        << "; events: " << events_of(data_root)
        << "; the service's record: " << read_text(*home / "run/service/chat-history.json").substr(0, 4000);
    EXPECT_EQ(run.stop(60s), 0) << run.output();
}

}  // namespace
}  // namespace tulv::testing
