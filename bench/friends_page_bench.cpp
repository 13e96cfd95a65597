// What the friends page's turning orbit costs, in the real program against
// the development service on a desktop of its own (tests/support:
// pet_desktop.h, pet_program.h): the game window open on the friends page
// with 12 friends seated and turning, then the same window showing an empty
// document, each over the same span in one run. The figure is the CPU of the
// program's web processes over each span (the pet's page shares them and
// plays the same in both), as the pet view's benchmark measures it; the
// target is the orbit within twice the empty window. A third span shows the
// same window with one small box turning: what any animation costs there.
//
//   build/<dir>/bench/friends_page_bench [--seconds S]   default: 60 s
//
// Needs Xvfb, xcompmgr, dbus-run-session and gnome-keyring-daemon.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "process_figures.h"
#include "inspected_program.h"
#include "program_bench.h"
#include "support/dev_service_companion.h"
#include "support/dev_service_friends.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"

namespace {

using namespace tulv::testing;
using tulv::bench::make_inspected_program;
using namespace std::chrono_literals;
using nlohmann::json;
using tulv::bench::Span;
using tulv::bench::web_processes;

constexpr int kFriends = 12;

// The CPU of each of the program's web processes over `seconds`, in percent
// of a core, printed by thread under `label`; their sum.
double measure(pid_t program, int seconds, const char* label) {
    std::vector<Span> spans;
    for (const pid_t web : web_processes(program)) spans.emplace_back(web);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double total = 0;
    for (const auto& s : spans) {
        const double cpu = s.percent(span);
        total += cpu;
        std::printf("%s: web process %d %.1f %% of a core over %.0f s\n", label, s.pid, cpu, span);
        s.print(label, span);
    }
    return total;
}

// Waits in the page of `view` until `body` gives a value other than null.
json wait_for(const PageInspector& inspector, std::string_view view, const std::string& body) {
    const std::string script = "new Promise((resolve) => { const check = () => { const v = (() => {" + body +
                               "})(); if (v !== null && v !== undefined) resolve(v); else setTimeout(check, 100); };"
                               " check(); })";
    const auto value = inspector.evaluate(view, script, 60s);
    if (!value) std::fprintf(stderr, "%s\n", value.error().c_str());
    return value ? *value : json();
}

int run(int seconds) {
    pet_desktop::Desktop desktop;
    if (!desktop.ready()) {
        std::fprintf(stderr, "no private display or compositor\n");
        return 1;
    }
    auto made = make_inspected_program();
    if (!made) return 1;
    auto& program = *made->program;
    auto* inspector = &made->inspector;
    // The game window's state comes from the companion's progress stream.
    DevCompanionOptions companion;
    const DevAccounts& accounts = program.accounts();
    companion.account_of = [&accounts](std::string_view token) { return accounts.account_of_token(token); };
    add_companion_endpoints(program.service(), std::move(companion));
    auto people = add_friend_endpoints(program.service());
    if (auto started = program.start(); !started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }
    program.wait_logged("player", "first_frame_drawn", 120s);
    people.add_person(program.player(), "XIAOMAN8", "小满");
    for (int i = 1; i <= kFriends; ++i) {
        const std::string handle = "FRIEND" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        people.add_person("bench-friend-" + std::to_string(i), handle, "朋友" + std::to_string(i));
        people.befriend("XIAOMAN8", handle, 1700000000);
    }

    const auto opened = inspector->evaluate("pet", invoke_script("open_game", {{"page", "friends"}}));
    if (!opened) {
        std::fprintf(stderr, "open_game: %s\n", opened.error().c_str());
        return 1;
    }
    // The window's page is listed at the inspector once it loads.
    if (!wait_until([&] { return inspector->evaluate("game", "true").has_value(); }, 60s)) {
        std::fprintf(stderr, "no game window's page\n");
        return 1;
    }
    // Seated; then, their fly-ins over, whether the orbit turns.
    const std::string page = "const page = document.querySelector('section[data-page=\"friends\"]');";
    const json seated = wait_for(*inspector, "game",
                                 page + "if (!page) return null;"
                                        "const seats = page.querySelectorAll('.fr-slot.is-friend').length;"
                                        "return seats > 0 ? seats : null;");
    if (!seated.is_number()) {
        const auto shown = inspector->evaluate(
            "game", "[document.visibilityState, location.search, document.body.innerText.slice(0, 300)]");
        std::fprintf(stderr, "the game window shows: %s\n", shown ? shown->dump().c_str() : shown.error().c_str());
        const auto record = inspector->evaluate("game", invoke_script("friends", json::object()));
        std::fprintf(stderr, "no friend seated; the friends record: %s\n",
                     record ? record->dump().c_str() : record.error().c_str());
        return 1;
    }
    std::this_thread::sleep_for(3s);
    const auto turning = inspector->evaluate(
        "game", "(() => {" + page + "return page.querySelector('.fr-turning').getAnimations()"
                                    ".some((a) => a.playState === 'running'); })()");
    std::printf("friends page: %d friends seated, orbit %s\n", seated.get<int>(),
                turning && *turning == true ? "turning" : "NOT turning");
    const double orbit = measure(program.pid(), seconds, "friends page turning");

    // The same window, its document emptied. The inspector awaits what a
    // script answers after it ran: the page goes only once that answer is out.
    const auto emptied = inspector->evaluate(
        "game", "(() => { setTimeout(() => location.replace('about:blank'), 500); return true; })()");
    if (!emptied) {
        std::fprintf(stderr, "emptying the window: %s\n", emptied.error().c_str());
        return 1;
    }
    std::this_thread::sleep_for(5s);
    const double empty = measure(program.pid(), seconds, "empty window");

    // The floor of anything turning in this window: one small box turned by
    // the compositor, as the orbit is. WebKit composes the whole window on
    // every frame while an animation runs, whatever its size.
    const auto boxed = inspector->evaluate(
        "game", "(() => { const style = document.createElement('style');"
                "style.textContent = '@keyframes t { to { transform: rotate(360deg); } }"
                " div { width: 40px; height: 40px; background: #8fa8ff; animation: t 120s linear infinite; }';"
                "document.head.append(style); document.body.append(document.createElement('div'));"
                "return document.getAnimations().length; })()");
    if (!boxed || *boxed != 1) {
        std::fprintf(stderr, "the turning box: %s\n", boxed ? boxed->dump().c_str() : boxed.error().c_str());
        return 1;
    }
    std::this_thread::sleep_for(3s);
    const double floor = measure(program.pid(), seconds, "one small box turning");
    std::printf("web processes: friends page with %d friends turning %.1f %% of a core, the same window empty "
                "%.1f %%, one small box turning %.1f %%; ratio to empty %.2f (target 2), to the box %.2f\n",
                kFriends, orbit, empty, floor, empty > 0 ? orbit / empty : 0.0, floor > 0 ? orbit / floor : 0.0);
    program.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tulv::bench::use_this_build(TULV_SOURCE_DIR);
    int seconds = 60;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--seconds") seconds = std::atoi(argv[i + 1]);
    return run(std::max(5, seconds));
}
