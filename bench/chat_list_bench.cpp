// What the chat's conversation costs in the real shell (WebKitGTK), as a
// program that prints figures (see README.md):
//
// - with 20 and with 2,000 turns shown in the same window: the time from
//   four older turns arriving at the top to the frame after they are drawn
//   (a reveal step's drawing), and the 95th percentile of the frame times
//   while the conversation scrolls up from the bottom. The ratio
//   2,000 / 20 says whether the turns off screen cost anything (target
//   ≤ 1.5);
// - `reply-line` sent by the shell until its bubble is in the page's DOM,
//   median over 200 lines into a conversation of 20 turns, beside the same
//   measure for an event that no page code handles (the event floor);
//   target < 5 ms.
//
// Needs a display (xvfb-run) and a session bus.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "page_figures.h"
#include "support/view_host.h"

namespace {

using namespace tulv::testing::bench;

using nlohmann::json;
using tulv::testing::ViewHost;

constexpr std::string_view kLabel = "chat";

json eval(ViewHost& host, const std::string& body) { return eval_page(host, kLabel, body); }

// A character of its own for each run, so the list starts empty; the turns
// arrive as the game progress pushes them.
void fill(ViewHost& host, int revision, int turns) {
    const std::string character = "bench-" + std::to_string(turns);
    eval(host, "window.__TULV__.dispatch('app-state', {revision: " + std::to_string(revision) +
                   ", characterId: '" + character + "', chat: {busy: false, dayContext: null}, replyOptions: []});"
                   "await new Promise((r) => setTimeout(r, 200));"
                   "for (let i = 1; i <= " + std::to_string(turns) + "; i += 1)"
                   "  window.__TULV__.dispatch('chat-turn', {character: '" + character + "', turn: {"
                   "    id: 't' + i, at: 100000 + i, said: '第' + i + '句，今天过得怎么样？',"
                   "    reply: '我听到了：第' + i + '句。\\n今天天气不错，我们出去走走吧。'}});"
                   "await new Promise((r) => setTimeout(r, 500));"
                   "return document.querySelectorAll('.chat-turn').length;");
}

// Four turns older than every shown one, until the frame after they drew.
double reveal_ms(ViewHost& host, int step) {
    const std::string base = std::to_string(1000 - step * 10);
    const json r = eval(host,
                        "const frame = () => new Promise((r) => requestAnimationFrame(() => r()));"
                        "await frame();"
                        "const t0 = performance.now();"
                        "for (let i = 0; i < 4; i += 1)"
                        "  window.__TULV__.dispatch('chat-turn', {character: window.__benchCharacter, turn: {"
                        "    id: 'old" + base + "-' + i, at: " + base + " + i, said: '更早的话', reply: '更早的回答'}});"
                        "await frame(); await frame();"
                        "return performance.now() - t0;");
    return r.is_number() ? r.get<double>() : 0;
}

// Frame times while the conversation scrolls up from the bottom, 10 px a
// frame for 120 frames: the same distance whatever the turns shown.
double scroll_p95_ms(ViewHost& host) {
    const json r = eval(host,
                        "const box = document.querySelector('.chat-thread');"
                        "box.scrollTop = box.scrollHeight;"
                        "const frame = () => new Promise((r) => requestAnimationFrame((t) => r(t)));"
                        "await frame();"
                        "const steps = 120, from = box.scrollTop, times = [];"
                        "let last = await frame();"
                        "for (let i = 1; i <= steps; i += 1) {"
                        "  box.scrollTop = Math.max(0, from - 10 * i);"
                        "  const now = await frame(); times.push(now - last); last = now;"
                        "}"
                        "times.sort((a, b) => a - b);"
                        "return times[Math.floor(times.length * 0.95)];");
    return r.is_number() ? r.get<double>() : 0;
}

// Shell to page: the wall time the page saw an event, less the time it
// was sent; for `reply-line` the time its bubble entered the DOM.
double arrival_ms(ViewHost& host, const std::string& event, int i) {
    eval(host, "window.__benchSeen = null;");
    const double sent = wall_ms();
    const std::string id = "line-" + std::to_string(i);
    host.shell().emit_to(std::string(kLabel), event,
                         json{{"id", id}, {"text", "第" + std::to_string(i) + "行"}, {"voiced", false}}.dump());
    const json seen = host.wait_for(std::string(kLabel), "return window.__benchSeen;", std::chrono::seconds(5));
    return seen.is_number() ? seen.get<double>() - sent : -1;
}

}  // namespace

int main() {
    auto started = ViewHost::start("chatbench");
    if (!started) {
        std::fprintf(stderr, "chat_list_bench: %s\n", started.error().c_str());
        return 2;
    }
    auto& host = **started;
    const auto views = tulv::testing::all_views();
    const auto chat = std::ranges::find_if(views, [](const auto& v) { return v.view == "chat"; });
    if (chat == views.end() || !host.shell().create_window(chat->options)) return 2;
    if (host.wait_for(std::string(kLabel), "return document.querySelector('.chat-window') ? true : null;").is_null()) {
        std::fprintf(stderr, "chat_list_bench: the chat view never mounted\n");
        return 2;
    }
    // The page notes the arrival of the two measured events; the floor's
    // event has no other listener.
    eval(host,
         "const at = () => performance.timeOrigin + performance.now();"
         "window.__TULV__.listeners.set('test-event', new Set([() => { window.__benchSeen = at(); }]));"
         "new MutationObserver((changes) => {"
         "  for (const c of changes) for (const n of c.addedNodes)"
         "    if (n.nodeType === 1 && (n.matches('.chat-msg') || n.querySelector?.('.chat-msg')))"
         "      if (window.__benchSeen === null) window.__benchSeen = at();"
         "}).observe(document.body, {childList: true, subtree: true});"
         "return true;");

    std::printf("| turns shown | reveal step (ms) | scroll frame p95 (ms) |\n|---|---|---|\n");
    double reveal[2] = {0, 0}, scroll[2] = {0, 0};
    const int counts[2] = {20, 2000};
    for (int run = 0; run < 2; ++run) {
        fill(host, 10 + run, counts[run]);
        eval(host, "window.__benchCharacter = 'bench-" + std::to_string(counts[run]) + "'; return true;");
        std::vector<double> steps;
        for (int i = 0; i < 10; ++i) steps.push_back(reveal_ms(host, i));
        reveal[run] = median(steps);
        std::vector<double> frames;
        for (int i = 0; i < 3; ++i) frames.push_back(scroll_p95_ms(host));
        scroll[run] = median(frames);
        std::printf("| %d | %.2f | %.2f |\n", counts[run], reveal[run], scroll[run]);
    }
    std::printf("\nratio 2000/20: reveal %.2f, scroll p95 %.2f (target <= 1.5)\n",
                reveal[0] > 0 ? reveal[1] / reveal[0] : 0, scroll[0] > 0 ? scroll[1] / scroll[0] : 0);

    // Lines arrive in a conversation of ordinary length (hiding trims it).
    fill(host, 12, 20);
    std::vector<double> floor, line;
    for (int i = 0; i < 200; ++i) {
        floor.push_back(arrival_ms(host, "test-event", i));
        line.push_back(arrival_ms(host, "reply-line", i));
    }
    std::printf("reply-line to bubble: median %.2f ms; event floor median %.2f ms; above the floor %.2f ms "
                "(target < 5)\n",
                median(line), median(floor), median(line) - median(floor));
    (void)host.shell().close(std::string(kLabel));
    return 0;
}
