// The entrance's frames in the real shell: an entrance window over a
// 1920 × 1080 display plays its 6.1 s arrival, and the page's own frame
// intervals (requestAnimationFrame to requestAnimationFrame) are gathered
// over the animation, with the sprites drawn per frame (a glint is one
// sprite, so the peak is the peak particle count plus the silhouette).
// Prints p50 and p95 against the 16.7 ms budget of a 60 Hz display, then per
// part of the scene the frames' p50 and p95, the time the page's own frame
// callbacks took, and the canvas calls that took most of it. Needs a
// display (xvfb-run; a compositing manager such as `xcompmgr -n` draws the
// transparent window as the desktop does) and a session bus.
//
//   entrance_frame_bench [runs] [painted]   three composited runs when not told
//   entrance_frame_bench record FILE         one entrance's drawing, for webkit_floor_bench --replay
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/view_host.h"

namespace {

using nlohmann::json;

constexpr double kBudgetMs = 1000.0 / 60.0;

// The scene's parts by scene time, for the figures per part.
struct Part {
    const char* name;
    double from, to;
};
constexpr Part kParts[] = {{"veil and spark", 0, 400},    {"flight", 400, 1600},  {"landing, gathering", 1600, 2700},
                           {"rings, rising", 2700, 3600}, {"card", 3600, 5500},   {"recede", 5500, 1e9}};

// Shared by both scripts: wraps every method and setter of the 2D context
// (`method(name, original)` and `setter(name, original)` give the
// replacements) and returns what `unwrap` puts back.
constexpr const char* kWrapCanvas = R"(
const wrapCanvas = (method, setter) => {
  const proto = CanvasRenderingContext2D.prototype;
  const kept = [];
  for (const name of Object.getOwnPropertyNames(proto)) {
    const d = Object.getOwnPropertyDescriptor(proto, name);
    if (name === 'constructor' || !d.configurable) continue;
    kept.push([proto, name, d]);
    if (typeof d.value === 'function') Object.defineProperty(proto, name, { ...d, value: method(name, d.value) });
    else if (d.set) Object.defineProperty(proto, name, { ...d, set: setter(name, d.set) });
  }
  return kept;
};
const unwrap = (kept) => {
  for (const [owner, name, d] of kept) Object.defineProperty(owner, name, d);
};
)";

// Runs in the page once it asked to start: every frame's interval, the
// sprites drawn in it, the time the page's frame callbacks took (its script
// and canvas calls; the rest of the interval is the drawing's raster and the
// window's compositing) and the scene time the frame belongs to (the page's
// clock: a step over 100 ms moves the scene by 100 ms, and it trails the
// clock by 6.1 s at most), and the time in each canvas call by the scene's
// part, until the scene has ended (6.1 s on a machine that keeps up, up to
// twice that on one that does not). `PARTS` (the parts' starts after the first) is set before it.
constexpr const char* kProbe = R"(
const raf = window.requestAnimationFrame;
let sprites = 0;
let script = 0;
let part = 0;
// The time in each canvas call and setting, by the scene's part.
const calls = PARTS.map(() => ({})).concat([{}]);
const timed = (name, f) => function (...args) {
  const from = performance.now();
  try { return f.apply(this, args); } finally {
    const c = (calls[part][name] ??= [0, 0]);
    c[0] += 1;
    c[1] += performance.now() - from;
  }
};
const kept = wrapCanvas(
  (name, f) => timed(name, name === 'drawImage' ? function (...args) { sprites += 1; return f.apply(this, args); } : f),
  (name, set) => timed(name + '=', set));
window.requestAnimationFrame = (callback) => raf((t) => {
  const from = performance.now();
  callback(t);
  script += performance.now() - from;
});
const intervals = [];
const counts = [];
const scripts = [];
const scenes = [];
const first = performance.now();
let last = first;
let scene = 0;
await new Promise((resolve) => {
  const tick = (t) => {
    const step = t - last;
    intervals.push(step);
    counts.push(sprites);
    scripts.push(script);
    scene = Math.max(scene + Math.min(step, 100), t - first - 6100);
    scenes.push(scene);
    part = PARTS.filter((at) => at <= scene).length;
    sprites = 0;
    script = 0;
    last = t;
    if (scene < 6100) raf(tick); else resolve();
  };
  raf(tick);
});
unwrap(kept);
window.requestAnimationFrame = raf;
return { intervals, counts, scripts, scenes, calls };
)";

// Records what one entrance draws, frame by frame, for a minimal page to
// play again with nothing of the program around it (`webkit_floor_bench
// --replay`): every call and setting on the scene's canvas, the gradients
// made for it, the pictures it draws from (as data URLs, taken at the end:
// the glint atlas only grows), and the layers the page changes beside the
// canvas (the veil's style where the veil is a layer of its own, the page's
// style, the root's classes, the name card's element). A frame is what
// happened between two animation frames.
constexpr const char* kRecorder = R"(
const raf = window.requestAnimationFrame;
const scene = document.querySelector('.en-canvas');
const veil = document.querySelector('.en-veil');
const root = document.querySelector('.en-root');
const sources = new Map();
const gradients = new Map();
let unknown = 0;
let calls = [];
const encode = (a) => {
  if (a === null || typeof a !== 'object') return a;
  if (a instanceof CanvasGradient && gradients.has(a)) return { g: gradients.get(a) };
  if (a instanceof HTMLCanvasElement || a instanceof HTMLImageElement || a instanceof ImageBitmap) {
    if (!sources.has(a)) sources.set(a, sources.size);
    return { i: sources.get(a) };
  }
  unknown += 1;
  return null;
};
const kept = wrapCanvas(
  (name, f) => function (...args) {
    const value = f.apply(this, args);
    if (this.canvas !== scene) return value;
    const call = [name, ...args.map(encode)];
    if (value instanceof CanvasGradient) {
      gradients.set(value, gradients.size);
      call.push({ made: gradients.get(value) });
    }
    calls.push(call);
    return value;
  },
  (name, set) => function (v) {
    if (this.canvas === scene) calls.push([name + '=', encode(v)]);
    return set.call(this, v);
  });
const stop = Object.getOwnPropertyDescriptor(CanvasGradient.prototype, 'addColorStop');
kept.push([CanvasGradient.prototype, 'addColorStop', stop]);
Object.defineProperty(CanvasGradient.prototype, 'addColorStop', { ...stop, value: function (offset, color) {
  if (gradients.has(this)) calls.push(['addColorStop', { g: gradients.get(this) }, offset, color]);
  return stop.value.call(this, offset, color);
} });
const css = [];
for (const sheet of document.styleSheets) {
  try { for (const rule of sheet.cssRules) css.push(rule.cssText); } catch {}
}
const start = {
  css: css.join('\n'),
  html: [document.documentElement.className, document.documentElement.getAttribute('style') ?? ''],
  body: [document.body.className, document.body.getAttribute('style') ?? ''],
  app: document.getElementById('app').outerHTML,
  veil: veil && { width: veil.width, height: veil.height, data: veil.toDataURL() },
  scene: { width: scene.width, height: scene.height },
};
const frames = [];
const first = performance.now();
let last = first, sceneTime = 0, card = null, cardState = '', veilShown = veil?.getAttribute('style'), rootClass = root.className;
let pageStyle = document.documentElement.getAttribute('style') ?? '';
await new Promise((resolve) => {
  const tick = (t) => {
    const frame = { c: calls, t: sceneTime };
    calls = [];
    if (veil && veil.getAttribute('style') !== veilShown) frame.veil = veilShown = veil.getAttribute('style');
    if (root.className !== rootClass) frame.root = rootClass = root.className;
    const style = document.documentElement.getAttribute('style') ?? '';
    if (style !== pageStyle) frame.page = pageStyle = style;
    const now = document.querySelector('.en-card');
    if (now !== card) {
      if (now) frame.cardHtml = now.outerHTML; else frame.cardGone = true;
      card = now;
      cardState = now ? now.className + '|' + now.getAttribute('style') : '';
    } else if (now && now.className + '|' + now.getAttribute('style') !== cardState) {
      cardState = now.className + '|' + now.getAttribute('style');
      frame.card = [now.className, now.getAttribute('style')];
    }
    frames.push(frame);
    sceneTime = Math.max(sceneTime + Math.min(t - last, 100), t - first - 6100);
    last = t;
    if (sceneTime < 6100) raf(tick); else resolve();
  };
  raf(tick);
});
unwrap(kept);
const pictures = [...sources.keys()].map((source) => {
  if (source instanceof HTMLCanvasElement) return source.toDataURL();
  const c = document.createElement('canvas');
  c.width = source.width;
  c.height = source.height;
  c.getContext('2d').drawImage(source, 0, 0);
  return c.toDataURL();
});
return { ...start, frames, pictures, unknown };
)";

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// The canvas calls that took most of a part's time, per frame.
void print_calls(const json& calls, std::size_t frames) {
    std::vector<std::pair<double, std::string>> rows;
    for (const auto& [name, c] : calls.items()) rows.emplace_back(c.at(1).get<double>(), name);
    std::sort(rows.rbegin(), rows.rend());
    if (rows.empty() || frames == 0) return;
    std::printf("    canvas calls per frame:");
    for (std::size_t i = 0; i < rows.size() && i < 4; ++i)
        std::printf(" %s %.1f ms (%.0f)", rows[i].second.c_str(), rows[i].first / static_cast<double>(frames),
                    calls.at(rows[i].second).at(0).get<double>() / static_cast<double>(frames));
    std::printf("\n");
}

// Where the frames over the goal fall in the scene, by 200 ms of scene time,
// each as its interval / the page's script in it / its sprites: the p95 is
// met once at most one frame in twenty is over it.
void print_slow_frames(const std::vector<double>& intervals, const std::vector<double>& scenes,
                       const std::vector<double>& scripts, const std::vector<int>& counts) {
    constexpr double kGoalMs = 33.0;
    constexpr double kWindowMs = 200.0;
    std::vector<std::pair<int, std::vector<std::size_t>>> windows;
    for (std::size_t i = 0; i < intervals.size() && i < scenes.size() && i < scripts.size() && i < counts.size(); ++i) {
        if (intervals[i] <= kGoalMs) continue;
        const int window = static_cast<int>(scenes[i] / kWindowMs);
        if (windows.empty() || windows.back().first != window) windows.push_back({window, {}});
        windows.back().second.push_back(i);
    }
    std::size_t over = 0;
    for (const auto& window : windows) over += window.second.size();
    std::printf("  frames over %.0f ms: %zu of %zu (at most %zu for the p95)\n", kGoalMs, over, intervals.size(),
                intervals.size() / 20);
    for (const auto& [window, slow] : windows) {
        std::printf("    scene %4d-%4d ms:", window * static_cast<int>(kWindowMs), (window + 1) * static_cast<int>(kWindowMs));
        for (const std::size_t i : slow) std::printf(" %.0f/%.0f/%d", intervals[i], scripts[i], counts[i]);
        std::printf("\n");
    }
}

// Plays the recorder in the open entrance and writes what it gathered.
int record(tulv::testing::ViewHost& host, const std::string& label, const char* path) {
    auto trace = host.eval(label, std::string(kWrapCanvas) + kRecorder);
    if (!trace || !trace->is_object()) {
        std::fprintf(stderr, "entrance_frame_bench: %s\n", trace ? "no recording" : trace.error().c_str());
        return 1;
    }
    std::FILE* out = std::fopen(path, "w");
    if (!out) {
        std::fprintf(stderr, "entrance_frame_bench: cannot write %s\n", path);
        return 1;
    }
    const std::string text = trace->dump();
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "entrance_frame_bench: cannot write %s\n", path);
        return 1;
    }
    std::printf("recorded %zu frames, %zu pictures, %d arguments not recorded: %s (%zu bytes)\n",
                trace->at("frames").size(), trace->at("pictures").size(), trace->at("unknown").get<int>(), path,
                text.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // `record FILE`: one entrance, its drawing written to FILE instead of timed.
    const bool recording = argc > 2 && std::string(argv[1]) == "record";
    const int runs = recording ? 1 : argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const bool painted = !recording && argc > 2 && std::string(argv[2]) == "painted";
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
        if (recording) return record(host, label, argv[2]);
        std::string parts = "const PARTS = [";
        for (std::size_t i = 1; i < std::size(kParts); ++i) parts += std::to_string(kParts[i].from) + ",";
        auto measured = host.eval(label, parts + "];\n" + kWrapCanvas + kProbe);
        if (!measured || !measured->is_object()) {
            std::fprintf(stderr, "entrance_frame_bench: %s\n", measured ? "no figures" : measured.error().c_str());
            return 1;
        }
        const auto intervals = (*measured)["intervals"].get<std::vector<double>>();
        const auto counts = (*measured)["counts"].get<std::vector<int>>();
        const auto scripts = (*measured)["scripts"].get<std::vector<double>>();
        const auto scenes = (*measured)["scenes"].get<std::vector<double>>();
        const double p50 = percentile(intervals, 0.50);
        const double p95 = percentile(intervals, 0.95);
        const int peak = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
        std::printf("run %d: %zu frames, p50 %.1f ms (%.2f of budget), p95 %.1f ms (%.2f of budget), peak %d sprites\n",
                    run, intervals.size(), p50, p50 / kBudgetMs, p95, p95 / kBudgetMs, peak);
        for (const auto& part : kParts) {
            std::vector<double> in, script;
            for (std::size_t i = 0; i < intervals.size() && i < scenes.size() && i < scripts.size(); ++i)
                if (scenes[i] >= part.from && scenes[i] < part.to) {
                    in.push_back(intervals[i]);
                    script.push_back(scripts[i]);
                }
            std::printf("  %-20s %3zu frames, p50 %6.1f ms, p95 %6.1f ms, page script p50 %5.1f ms, p95 %5.1f ms\n",
                        part.name, in.size(), percentile(in, 0.5), percentile(in, 0.95), percentile(script, 0.5),
                        percentile(script, 0.95));
            print_calls(measured->at("calls").at(static_cast<std::size_t>(&part - kParts)), in.size());
        }
        print_slow_frames(intervals, scenes, scripts, counts);
        (void)host.shell().close(label);
        host.pump_for(std::chrono::milliseconds(500));
    }
    return 0;
}
