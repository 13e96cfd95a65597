// What keeping the game pages as keyed components buys, and how fast a chat
// turn of the game progress reaches a page, in the real shell (WebKitGTK),
// as a program that prints figures (see README.md):
//
// - a grid of 300 keyed cards redrawn with one card changed, against
//   rebuilding the same grid from its mark-up (`innerHTML`), each redraw
//   with a forced layout, medians of 20 batches of 5 redraws; the ratio
//   keyed / rebuild (target ≤ 0.1);
// - a `turn` event from the moment the development service writes it to the
//   open event stream's socket until the page hears `chat-turn`: the real
//   HTTP client, stream reader and subscription of an application on the
//   fake platform, whose shell hands `chat-turn` to the real shell. Median of
//   200 turns, split at the moment the core emits.
//
// Needs a display (xvfb-run) and a session bus.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/state.h"
#include "app/game_wiring.h"
#include "net/http_client.h"
#include "support/dev_service.h"
#include "support/dev_service_companion.h"
#include "support/in_process_app.h"
#include "support/test_helpers.h"
#include "page_figures.h"
#include "support/view_host.h"

namespace {

using namespace tulv::testing::bench;

using nlohmann::json;
using namespace tulv;
using namespace tulv::testing;

constexpr std::string_view kLabel = "game";
constexpr std::string_view kCharacter = "0190a5b2c3d47abca123456789abcdef";

double wall_ms(std::chrono::system_clock::time_point at = std::chrono::system_clock::now()) {
    return double(std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count()) / 1000.0;
}

json eval(ViewHost& host, const std::string& body) { return eval_page(host, kLabel, body); }

// The fake platform's shell of the application, except that `chat-turn`
// also goes to the real shell's pages, stamped with the moment the core
// emitted it.
class RelayShell : public LoopShell {
public:
    explicit RelayShell(shell::Shell& real) : m_real(real) {}
    void emit(std::string event, std::string payload) override {
        if (event == "chat-turn") {
            m_emitted_at.store(wall_ms());
            m_real.emit(event, payload);
        }
        LoopShell::emit(std::move(event), std::move(payload));
    }
    double emitted_at() const { return m_emitted_at.load(); }

private:
    shell::Shell& m_real;
    std::atomic<double> m_emitted_at{0};
};

void patch_figures(ViewHost& host) {
    const json r = eval(host, "return window.__tulvTest.measurePatch(300, 20);");
    if (!r.is_object()) return;
    const double keyed = r["keyedMs"].get<double>(), markup = r["markupMs"].get<double>();
    std::printf("| grid | keyed redraw, one card changed (ms) | innerHTML rebuild (ms) | ratio |\n|---|---|---|---|\n");
    std::printf("| %d cards, %d redraws each | %.3f | %.3f | %.3f (target <= 0.1) |\n\n", r["cards"].get<int>(),
                r["rounds"].get<int>(), keyed, markup, markup > 0 ? keyed / markup : 0);
}

// One `turn` from the service's write to the page's listener: total, and
// the part up to the core's emit.
struct TurnTimes {
    double total = -1;
    double to_emit = -1;
};

TurnTimes one_turn(ViewHost& host, DevCompanion& companion, const RelayShell& relay, int i) {
    eval(host, "window.__benchSeen = null; return true;");
    const std::string synced = std::to_string(100 + i);
    companion.push_event(kCharacter, "turn", json{{"id", "t" + synced}, {"synced", synced}, {"text", "第" + synced + "句"}});
    const json seen = host.wait_for(std::string(kLabel), "return window.__benchSeen;", std::chrono::seconds(5));
    if (!seen.is_number()) return {};
    const double written = wall_ms(companion.written_at());
    return {seen.get<double>() - written, relay.emitted_at() - written};
}

int turn_figures(ViewHost& host) {
    TempDir root;
    auto service = DevService::start({});
    if (!service) {
        std::fprintf(stderr, "patch_bench: %s\n", service.error().c_str());
        return 2;
    }
    auto companion = add_companion_endpoints(**service);
    route_to_dev_service(root.path(), **service);
    auto relay_owner = std::make_unique<RelayShell>(host.shell());
    auto& relay = *relay_owner;
    bool streamed = false;
    // The game progress is the application's own, with its stream client.
    InProcessApp program(root.path(), std::move(relay_owner),
                         with_parts(without_entrance(), [&streamed](InProcessApp& p, AppGiven& given) {
                             auto stream = net::make_client(p.runtime.executor(), net::stream_client_config());
                             if (stream) given.parts.stream_http = std::move(*stream);
                             streamed = stream.has_value();
                         }));
    auto& app = *program.app;
    auto client = net::make_client(program.runtime.executor(), net::service_client_config());
    if (!client || !streamed) return 2;
    if (auto signed_in = sign_in_to_dev_service(program, root.path(), **service, std::move(*client)); !signed_in) {
        std::fprintf(stderr, "patch_bench: %s\n", signed_in.error().c_str());
        return 2;
    }
    app.core().session.set_signed_in(true);
    if (!app.core().session.set_identity(account::SessionIdentity{(*service)->url(), "dev-account"})) return 2;
    if (!core::change_state(app.core(), [](core::AppSnapshot& s) { s.characterId = std::string(kCharacter); })) return 2;
    const auto connected = program.invoke("pet", "game_connect");
    if (!connected.starts_with("ok") ||
        !program.pump([&] { return companion.open_streams() == 1; }, std::chrono::seconds(20))) {
        std::fprintf(stderr, "patch_bench: no game-progress stream (%s)\n", connected.c_str());
        return 2;
    }
    eval(host,
         "await window.__tulvTest.listen('chat-turn', () => {"
         "  window.__benchSeen = performance.timeOrigin + performance.now(); });"
         "return true;");

    std::vector<double> total, to_emit;
    for (int i = 0; i < 200; ++i) {
        const auto t = one_turn(host, companion, relay, i);
        if (t.total < 0) continue;
        total.push_back(t.total);
        to_emit.push_back(t.to_emit);
        // The fake platform's own main-thread queue, which the relay's
        // records also pass through.
        program.pump([] { return true; }, std::chrono::milliseconds(1));
    }
    std::printf("turn at the socket to chat-turn in the page: median %.2f ms over %zu turns "
                "(to the core's emit %.2f ms, emit to the page %.2f ms)\n",
                median(total), total.size(), median(to_emit), median(total) - median(to_emit));
    program.stop();
    return 0;
}

}  // namespace

int main() {
    auto started = ViewHost::start("patchbench");
    if (!started) {
        std::fprintf(stderr, "patch_bench: %s\n", started.error().c_str());
        return 2;
    }
    auto& host = **started;
    shell::WindowOptions options;
    options.label = std::string(kLabel);
    options.url = "index.html?view=test";
    options.size = {1000, 700};
    options.decorations = false;
    if (!host.shell().create_window(options) ||
        host.wait_for(std::string(kLabel), "return window.__tulvTest ? true : null;").is_null()) {
        std::fprintf(stderr, "patch_bench: the test view never mounted\n");
        return 2;
    }
    patch_figures(host);
    const int status = turn_figures(host);
    (void)host.shell().close(std::string(kLabel));
    return status;
}
