#include "support/login_keys.h"

#include <cstdlib>
#include <sstream>

#include "support/program.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;

// The limit only keeps a hung X server from holding the test for ever: a
// typing cut short leaves a wrong address and can leave a key held down, so
// it is far past what typing takes on a loaded machine.
bool run_xdotool(const std::string& arguments) {
    return std::system(("timeout 120 xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// The window holds the X focus before the keys go: without a window manager
// the keys go wherever the focus was left.
bool keys_to(const std::string& window, const std::string& keys) {
    return run_xdotool("windowfocus --sync " + window) && run_xdotool(keys);
}

std::string typed(std::string_view text) { return "type --delay 30 '" + std::string(text) + "'"; }

}  // namespace

std::optional<std::string> login_window(pid_t program) {
    std::istringstream ids(
        command_output("xdotool search --all --onlyvisible --pid " + std::to_string(program) + " --name '^Tulv$'"));
    std::string id;
    if (ids >> id) return id;
    return std::nullopt;
}

Result<> sign_in_with_keys(pid_t program, std::string_view email, std::string_view code, const ServiceSaw& service_saw,
                           const ProgramLogged& program_logged) {
    // A program under the sanitizers, started beside the other tests, can
    // take well over a minute to show its first window. The window shows
    // when its page reports ready, or after 4 s without: the keys wait for
    // the page's report (the e-mail method holds the focus by then).
    if (!wait_until([&] { return program_logged("login_window_ready"); }, 120s))
        return fail(std::string("the login page never reported ready"));
    const auto window = login_window(program);
    if (!window) return fail(std::string("no login window"));
    // Enter opens the form with the address field focused (the development
    // service's human check passes at once) before the page takes the next
    // key: a window's keys reach its page one at a time, in order. Enter in
    // the field asks for a code.
    if (!keys_to(*window, "key Return") || !run_xdotool(typed(email)) || !run_xdotool("key Return"))
        return fail(std::string("the address could not be typed"));
    if (!wait_until([&] { return service_saw("POST /api/session/email-code"); }, 60s))
        return fail(std::string("no code was requested"));
    if (!wait_until([&] { return program_logged("email_code_sent"); }, 60s))
        return fail(std::string("the code request was not answered"));
    if (!type_line(*window, code)) return fail(std::string("the code could not be typed"));
    if (!wait_until([&] { return service_saw("POST /api/session/email-code/verify"); }, 60s))
        return fail(std::string("the code was not sent"));
    return {};
}

bool type_line(const std::string& window, std::string_view line) {
    return keys_to(window, "key ctrl+a") && run_xdotool(typed(line)) && run_xdotool("key Return");
}

}  // namespace tulv::testing
