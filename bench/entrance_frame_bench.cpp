// The entrance's frames in the real shell: an entrance window over a
// 1920 × 1080 display plays its 6.1 s arrival, and the page's own frame
// intervals (requestAnimationFrame to requestAnimationFrame) are gathered
// over the animation, with the sprites drawn per frame (a glint is one
// sprite, so the peak is the peak particle count plus the silhouette).
// Prints p50 and p95 against the 16.7 ms budget of a 60 Hz display. Needs a
// display (xvfb-run; a compositing manager such as `xcompmgr -n` draws the
// transparent window as the desktop does) and a session bus.
//
//   entrance_frame_bench [runs] [painted]   three composited runs when not told
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/view_host.h"

namespace {

using nlohmann::json;

constexpr double kBudgetMs = 1000.0 / 60.0;

// Runs in the page once it asked to start: every frame's interval and the
// sprites drawn in it, until the animation and its card have ended.
constexpr const char* kProbe = R"(
const proto = CanvasRenderingContext2D.prototype;
const draw = proto.drawImage;
let sprites = 0;
proto.drawImage = function (...args) { sprites += 1; return draw.apply(this, args); };
const intervals = [];
const counts = [];
let last = performance.now();
await new Promise((resolve) => {
  const end = last + 6100;
  const tick = (t) => {
    intervals.push(t - last);
    counts.push(sprites);
    sprites = 0;
    last = t;
    if (t < end) requestAnimationFrame(tick); else resolve();
  };
  requestAnimationFrame(tick);
});
proto.drawImage = draw;
return { intervals, counts };
)";

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const bool painted = argc > 2 && std::string(argv[2]) == "painted";
    auto started = tulv::testing::ViewHost::start("entrancebench");
    if (!started) {
        std::fprintf(stderr, "entrance_frame_bench: %s\n", started.error().c_str());
        return 1;
    }
    auto& host = **started;
    host.answer_with("entrance_stage", tulv::testing::entrance_stage(1920, 1080));
    for (int run = 1; run <= runs; ++run) {
        const std::string label = "entrance-" + std::to_string(run);
        tulv::shell::WindowOptions options;
        options.label = label;
        options.url = "index.html?view=entrance";
        // The whole display, as the program opens it.
        options.size = {1920, 1080};
        options.transparent = true;
        options.decorations = false;
        options.background = tulv::shell::Rgba{0, 0, 0, 0};
        if (painted) options.compositing = tulv::shell::Compositing::painted;
        if (auto created = host.shell().create_window(options); !created) {
            std::fprintf(stderr, "entrance_frame_bench: %s\n", created.error().c_str());
            return 1;
        }
        const auto from = host.commands().size();
        const bool ready = host.pump_until([&] {
            const auto& commands = host.commands();
            return std::any_of(commands.begin() + static_cast<std::ptrdiff_t>(from), commands.end(),
                               [&](const auto& c) { return c.label == label && c.command == "entrance_ready"; });
        });
        if (!ready) {
            std::fprintf(stderr, "entrance_frame_bench: the page never asked to start\n");
            return 1;
        }
        auto measured = host.eval(label, kProbe);
        if (!measured || !measured->is_object()) {
            std::fprintf(stderr, "entrance_frame_bench: %s\n", measured ? "no figures" : measured.error().c_str());
            return 1;
        }
        const auto intervals = (*measured)["intervals"].get<std::vector<double>>();
        const auto counts = (*measured)["counts"].get<std::vector<int>>();
        const double p50 = percentile(intervals, 0.50);
        const double p95 = percentile(intervals, 0.95);
        const int peak = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
        std::printf("run %d: %zu frames, p50 %.1f ms (%.2f of budget), p95 %.1f ms (%.2f of budget), peak %d sprites\n",
                    run, intervals.size(), p50, p50 / kBudgetMs, p95, p95 / kBudgetMs, peak);
        (void)host.shell().close(label);
        host.pump_for(std::chrono::milliseconds(500));
    }
    return 0;
}
