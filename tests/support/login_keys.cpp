#include "support/login_keys.h"

#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/program.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;

bool run_xdotool(const std::string& arguments) {
    return std::system(("timeout 10 xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

struct Key {
    std::string command;
    std::chrono::milliseconds pause{0};
};

// Sends `keys` (xdotool commands, each followed by its pause) to the window
// again and again until the service has seen `request`. Each round starts
// from what the page may show (the form closed or open, the field empty or
// filled).
bool keys_until_seen(const std::string& window, const std::vector<Key>& keys, std::string_view request,
                     const ServiceSaw& service_saw) {
    return wait_until(
        [&] {
            for (const auto& key : keys) {
                run_xdotool("windowfocus --sync " + window) && run_xdotool(key.command);
                std::this_thread::sleep_for(key.pause);
            }
            return wait_until([&] { return service_saw(request); }, 5s);
        },
        120s);
}

}  // namespace

std::optional<std::string> login_window(pid_t program) {
    std::istringstream ids(
        command_output("xdotool search --all --onlyvisible --pid " + std::to_string(program) + " --name '^Tulv$'"));
    std::string id;
    if (ids >> id) return id;
    return std::nullopt;
}

Result<> sign_in_with_keys(pid_t program, std::string_view email, std::string_view code, const ServiceSaw& service_saw) {
    std::optional<std::string> window;
    // A program under the sanitizers, started beside the other tests, can
    // take well over a minute to show its first window.
    if (!wait_until([&] { return (window = login_window(program)).has_value(); }, 120s))
        return fail(std::string("no login window"));
    // The window shows once its page is ready, with the focus on the e-mail
    // method: Enter opens the form with the address field focused (the
    // development service's human check passes at once); Enter in the
    // field asks for a code, and the code field takes the focus.
    const std::string address = "type --delay 30 '" + std::string(email) + "'";
    if (!keys_until_seen(*window, {{"key Return", 2s}, {"key ctrl+a", 0ms}, {address, 0ms}, {"key Return", 0ms}},
                         "POST /api/session/email-code", service_saw))
        return fail(std::string("no code was requested"));
    std::this_thread::sleep_for(2s);
    if (!type_line_until_seen(*window, code, "POST /api/session/email-code/verify", service_saw))
        return fail(std::string("the code was not sent"));
    return {};
}

bool type_line_until_seen(const std::string& window, std::string_view line, std::string_view request,
                          const ServiceSaw& service_saw) {
    return keys_until_seen(window,
                           {{"key ctrl+a", 0ms}, {"type --delay 30 '" + std::string(line) + "'", 0ms}, {"key Return", 0ms}},
                           request, service_saw);
}

}  // namespace tulv::testing
