// The first-run cloud in the real shell: the onboarding window as the
// program opens it (transparent, 1080 × 960), its questions inside the cloud.
// Prints
//   - the cloud's draw per video frame (uploading the frame, the one draw
//     call and the wait for the GPU to finish it) against the 16.7 ms of a
//     60 Hz frame, and the interval between drawn frames;
//   - reading the silhouette: the page's own `cloud_mask_read` (ms and
//     rectangle count) at the display's scale (run once plain and once with
//     GDK_SCALE=2);
//   - the window fit's round trip from the page (the `onboarding_fit_window`
//     request to its answer, answered at once by the host) beside the same
//     round trip of a command the host answers from a table (the invoke
//     floor), and the shell's X Shape call for the same rectangles, which is
//     what the program's command adds to it.
// Needs a display (xvfb-run; `xcompmgr -n` draws the transparent window as a
// desktop does) and a session bus.
//
//   [GDK_SCALE=2] [TULV_SHOTS_DIR=dir] cloud_bench [seconds of drawing, 5 by default]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/start_job.h"
#include "page_figures.h"
#include "support/view_host.h"

namespace {

using nlohmann::json;
using namespace tulv::testing;

constexpr double kBudgetMs = 1000.0 / 60.0;
constexpr int kRoundTrips = 200;

// Every draw of the cloud over `seconds`: the frame's upload to the end of
// the GPU's work, and the interval since the previous draw.
constexpr const char* kDrawProbe = R"(
const proto = WebGLRenderingContext.prototype;
const upload = proto.texImage2D;
const drawArrays = proto.drawArrays;
const costs = [];
const intervals = [];
let started = 0;
let last = 0;
proto.texImage2D = function (...args) { started = performance.now(); return upload.apply(this, args); };
proto.drawArrays = function (...args) {
  drawArrays.apply(this, args);
  this.finish();
  const now = performance.now();
  if (started) costs.push(now - started);
  if (last) intervals.push(now - last);
  last = now;
  started = 0;
};
await new Promise((resolve) => setTimeout(resolve, SECONDS * 1000));
proto.texImage2D = upload;
proto.drawArrays = drawArrays;
return { costs, intervals };
)";

// Round trips of the fit (one `cloud-keep` at a time, each waited for) and
// of a command answered from the host's table, measured at the page's fetch.
constexpr const char* kTripProbe = R"(
const plain = window.fetch;
const fits = [];
let pending = null;
let seen = null;
window.fetch = async function (url, init) {
  if (String(url).endsWith('/onboarding_fit_window')) seen = { url: String(url), headers: init.headers };
  const start = performance.now();
  const response = await plain.call(this, url, init);
  await response.clone().text();
  if (String(url).endsWith('/onboarding_fit_window')) { fits.push(performance.now() - start); pending?.(); }
  return response;
};
for (let i = 0; i < ROUNDS; i++) {
  await new Promise((resolve) => { pending = resolve; document.dispatchEvent(new Event('cloud-keep')); });
  // The page ends its fit after the answer; a fit asked for before that is dropped.
  await new Promise((resolve) => setTimeout(resolve, 5));
}
window.fetch = plain;
const floor = [];
for (let i = 0; i < ROUNDS; i++) {
  const start = performance.now();
  const response = await fetch(seen.url.replace('onboarding_fit_window', 'questionnaire'), {
    method: 'POST', headers: seen.headers, body: '{}' });
  await response.text();
  floor.push(performance.now() - start);
}
return { fits, floor };
)";

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::ranges::sort(values);
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

const ViewCommand* last_command(const ViewHost& host, std::string_view command, std::string_view event = {}) {
    const auto& commands = host.commands();
    for (auto it = commands.rbegin(); it != commands.rend(); ++it) {
        if (it->command != command) continue;
        if (!event.empty() && it->args.value("event", std::string()) != event) continue;
        return &*it;
    }
    return nullptr;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "cloud_bench: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    auto started = ViewHost::start("cloudbench");
    if (!started) return fail(started.error());
    auto& host = **started;
    host.answer_with("onboarding_fit_window", json(nullptr));
    host.answer_with("survey", json{{"questions", json::array()},
                                    {"persona", {{"talkStyles", json::array()}, {"bonds", json::array()}, {"roles", json::array()}}}});
    auto options = tulv::app::start_job::onboarding_window(std::nullopt);
    options.visible = true;
    const std::string label = options.label;
    if (auto created = host.shell().create_window(options); !created) return fail(created.error());

    const bool formed = host.pump_until([&] { return last_command(host, "onboarding_fit_window") != nullptr; });
    if (!formed) {
        for (const auto& c : host.commands()) {
            if (c.command == "log_client_event") std::fprintf(stderr, "%s\n", c.args.dump().c_str());
        }
        return fail("the cloud never fitted the window (the page's log above)");
    }
    const auto* read = last_command(host, "log_client_event", "cloud_mask_read");
    const auto* fit = last_command(host, "onboarding_fit_window");
    if (!read || !fit) return fail("no mask reading was logged");
    const auto mask = read->args.value("data", json::object());
    const auto rects = fit->args.value("rects", json::array());
    const double scale = mask.value("ratio", 1.0);
    std::printf("scale %.0f: window %d x %d physical px\n", scale, fit->args.value("width", 0), fit->args.value("height", 0));
    std::printf("mask read: %.2f ms, %d rectangles of the silhouette; %zu in the region with the puffs and buttons\n",
                mask.value("ms", 0.0), mask.value("rects", 0), rects.size());

    // A picture of the window's area of the screen, to look at the cloud.
    if (const char* dir = std::getenv("TULV_SHOTS_DIR")) {
        host.pump_for(std::chrono::seconds(2));
        const auto file = std::string(dir) + "/cloud-scale-" + std::to_string(int(scale)) + ".png";
        if (!host.screenshot(label, file)) std::fprintf(stderr, "cloud_bench: no picture of the screen\n");
    }

    auto drawn = bench::eval_page(host, label, replaced(kDrawProbe, "SECONDS", std::to_string(seconds)));
    if (!drawn.is_object()) return fail("no draw figures");
    const auto costs = drawn["costs"].get<std::vector<double>>();
    const auto intervals = drawn["intervals"].get<std::vector<double>>();
    std::printf("draw per video frame: %zu frames in %d s, p50 %.2f ms (%.3f of budget), p95 %.2f ms (%.3f of budget); "
                "interval p50 %.1f ms\n",
                costs.size(), seconds, percentile(costs, 0.5), percentile(costs, 0.5) / kBudgetMs,
                percentile(costs, 0.95), percentile(costs, 0.95) / kBudgetMs, percentile(intervals, 0.5));

    auto trips = bench::eval_page(host, label, replaced(kTripProbe, "ROUNDS", std::to_string(kRoundTrips)));
    if (!trips.is_object()) return fail("no round-trip figures");
    const auto fits = trips["fits"].get<std::vector<double>>();
    const auto floor = trips["floor"].get<std::vector<double>>();

    // The X Shape call the program's command makes for these rectangles.
    std::vector<tulv::shell::Rect> shape;
    for (const auto& r : rects) {
        const int l = r[0], t = r[1];
        shape.push_back({l, t, r[2].get<int>() - l, r[3].get<int>() - t});
    }
    std::vector<double> shapes;
    for (int i = 0; i < kRoundTrips; ++i) {
        const auto at = std::chrono::steady_clock::now();
        if (auto done = host.shell().set_physical_shape(label, shape); !done) return fail(done.error());
        shapes.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - at).count());
    }
    std::printf("fit round trip: median %.3f ms, p95 %.3f ms; invoke floor median %.3f ms (fit - floor %.3f ms); "
                "X Shape for %zu rectangles median %.3f ms, p95 %.3f ms\n",
                percentile(fits, 0.5), percentile(fits, 0.95), percentile(floor, 0.5),
                percentile(fits, 0.5) - percentile(floor, 0.5), shape.size(), percentile(shapes, 0.5),
                percentile(shapes, 0.95));
    return 0;
}
