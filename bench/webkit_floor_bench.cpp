// What WebKitGTK itself costs for the pet's work, with nothing of the program
// in it: the floor the idle figures of the real program are read against.
// One transparent window of her size (300 × 450) loops her idle clip in a
// plain <video> (the packed clip, twice as wide, so her half shows as the pet
// page draws her); `--chat` opens a second window of the chat's size with a
// short static page, as a returning player has the chat open. `--matte`
// draws the clip as the pet does instead: a minimal WebGL page that puts the
// right half's matte on the left half's colour, one quad a frame, into a
// transparent canvas. `--window WxH` makes the window W × H with her 300 × 450
// box in its bottom right corner, as the pet's window holds her (540 × 640 at
// scale 1: room for her speech beside and above her). `--canvas` measures the entrance's floor instead: a
// transparent window one pixel short of the display (as the program opens
// the entrance) holding a canvas of its size, where each animation frame
// clears the box the last one drew and fills a 300 × 300 box elsewhere (a
// box of W × H when given: as large as the display, the floor of a scene drawn
// across it); it prints the frame intervals' p50 and p95 over 6 s against 16.7 ms.
//
// Prints the time from this process's start to the video's first presented
// frame, then, over the idle span, the CPU and the PSS and anonymous memory
// (`/proc/<pid>/smaps_rollup`) of this process and of every process WebKit
// started for it. A program that prints figures; needs an X display with a
// compositing manager (`xcompmgr -n`), like the pet:
//
//   webkit_floor_bench CLIP [--seconds S] [--chat] [--matte [--upload MODE] [--backing WxH]] [--window WxH]
//                      [--never] [--clear-first] [--rewind] [--feature ID]...   defaults: 30 s, plain video (matte: image, 300x450), 300x450, WebKit's own
//                                          features
//   webkit_floor_bench --canvas [WxH]   default box 300x300
//   webkit_floor_bench --page still|lines|trail|trail-canvas WxH [--seconds S]   a window's idle floor: a page of its size that
//                                                            draws nothing, or moves as the login card's lines
//   webkit_floor_bench --replay TRACE [--css RULES]   the entrance's drawing, recorded by
//                                                   `entrance_frame_bench record`, with rules of style added
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/process_family.h"
#include "thread_figures.h"
#include "web_view_page.h"

namespace {

namespace fs = std::filesystem;
using tulv::bench::evaluate_number;
using tulv::bench::pump_for;
using tulv::bench::matte_page;
using namespace std::chrono_literals;

// Milliseconds since this process began.
double ms_since_start() {
    const auto self = tulv::testing::process_family(getpid());
    const double started_s = static_cast<double>(self.at(0).start_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - started_s) * 1000.0;
}

// WebKit features (identifiers of `webkit_settings_get_all_features`) turned
// on in every view with `--feature ID`, to see what one of them changes.
std::vector<std::string> g_features;

// `--never`: every view painted on the processor (WebKit's hardware
// acceleration policy "never"), her clip's frames noticed by their count.
bool g_never = false;
// `--rewind`: her clip loops by a seek to its start, as her player loops it.
bool g_rewind = false;
// `--clear-first`: each window's paint begins by clearing what it repaints
// to transparent, before the view draws over it.
bool g_clear_first = false;

gboolean clear_to_transparent(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

void enable_features(WebKitSettings* settings) {
    if (g_never) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    WebKitFeatureList* all = webkit_settings_get_all_features();
    for (const auto& wanted : g_features) {
        bool found = false;
        for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
            WebKitFeature* feature = webkit_feature_list_get(all, i);
            if (wanted != webkit_feature_get_identifier(feature)) continue;
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
            found = true;
        }
        if (!found) std::fprintf(stderr, "no WebKit feature %s\n", wanted.c_str());
    }
    webkit_feature_list_unref(all);
}

WebKitWebView* transparent_window(int x, int y, int width, int height) {
    WebKitWebView* view = tulv::bench::transparent_window(x, y, width, height);
    enable_features(webkit_web_view_get_settings(view));
    if (g_clear_first)
        g_signal_connect(gtk_widget_get_toplevel(GTK_WIDGET(view)), "draw", G_CALLBACK(clear_to_transparent), nullptr);
    return view;
}

// The page's frame intervals (`window.intervals`) at percentile `p` (0 to 1).
double interval_percentile(WebKitWebView* view, double p) {
    const std::string script =
        "[...intervals].sort((a, b) => a - b)[Math.floor(intervals.length * " + std::to_string(p) + ")]";
    return evaluate_number(view, script.c_str());
}

// A full-display canvas touched in one box per frame; `intervals` gathers
// the frame intervals (requestAnimationFrame to requestAnimationFrame). A
// box as large as the display is the floor of a scene that spreads over it.
std::string canvas_page(int box_width, int box_height) {
    return "<body style='margin:0;overflow:hidden;background:transparent'><canvas id=c></canvas><script>"
           "const c = document.getElementById('c'); c.width = innerWidth; c.height = innerHeight;"
           "const W = Math.min(" + std::to_string(box_width) + ", c.width), H = Math.min(" +
           std::to_string(box_height) + ", c.height);"
           "const g = c.getContext('2d'); window.intervals = []; let last = 0, box = null, n = 0;"
           "const frame = (now) => { if (last) intervals.push(now - last); last = now;"
           "  if (box) g.clearRect(box[0], box[1], W, H);"
           "  n += 1; box = [(n * 97) % (c.width - W + 1), (n * 61) % (c.height - H + 1)];"
           "  g.fillStyle = 'rgba(255, 220, 160, 0.6)'; g.fillRect(box[0], box[1], W, H);"
           "  requestAnimationFrame(frame); };"
           "requestAnimationFrame(frame);</script></body>";
}

int run_canvas(int box_width, int box_height) {
    GdkRectangle display{};
    gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &display);
    WebKitWebView* view = transparent_window(0, 0, display.width - 1, display.height);
    webkit_web_view_load_html(view, canvas_page(box_width, box_height).c_str(), "about:blank");
    for (int i = 0; i < 4000 && evaluate_number(view, "window.intervals ? intervals.length : 0") < 1; ++i)
        pump_for(5ms);
    evaluate_number(view, "intervals.length = 0");
    pump_for(6s);
    const double count = evaluate_number(view, "intervals.length");
    const double p50 = interval_percentile(view, 0.5);
    const double p95 = interval_percentile(view, 0.95);
    std::printf("full-display canvas, one %d x %d box a frame: %.0f frames, p50 %.1f ms (%.2f of budget), "
                "p95 %.1f ms (%.2f of budget)\n",
                box_width, box_height, count, p50, p50 / 16.7, p95, p95 / 16.7);
    return count > 0 ? 0 : 1;
}

// The entrance's own drawing played again (`--replay TRACE`, written by
// `entrance_frame_bench record`): the page holds only what the entrance's
// window held (its style sheet, the veil's layer where it had one, the
// full-display canvas, the skip button) and, one recorded frame per
// animation frame, makes the same canvas calls and the same changes to the
// veil, the page's style, the root and the name card. What it costs is
// WebKitGTK's for the entrance's work, with nothing of the program in it.
constexpr const char* kReplayScript = R"(
const T = JSON.parse(document.getElementById('trace').textContent);
window.intervals = [];
const load = (url) => new Promise((resolve, reject) => {
  const image = new Image();
  image.onload = () => {
    const c = document.createElement('canvas');
    c.width = image.naturalWidth;
    c.height = image.naturalHeight;
    c.getContext('2d').drawImage(image, 0, 0);
    resolve(c);
  };
  image.onerror = reject;
  image.src = url;
});
(async () => {
  document.documentElement.className = T.html[0];
  document.documentElement.setAttribute('style', T.html[1]);
  document.body.className = T.body[0];
  document.body.setAttribute('style', T.body[1]);
  const style = document.createElement('style');
  style.textContent = T.css + '\n' + EXTRA_CSS;
  document.head.append(style);
  document.body.insertAdjacentHTML('beforeend', T.app);
  const root = document.querySelector('.en-root');
  const veil = document.querySelector('.en-veil');
  const canvas = document.querySelector('.en-canvas');
  const pictures = await Promise.all(T.pictures.map(load));
  if (T.veil) {
    const picture = await load(T.veil.data);
    veil.width = T.veil.width;
    veil.height = T.veil.height;
    veil.getContext('2d').drawImage(picture, 0, 0);
  }
  canvas.width = T.scene.width;
  canvas.height = T.scene.height;
  const ctx = canvas.getContext('2d');
  const gradients = [];
  const value = (a) => a !== null && typeof a === 'object' ? ('g' in a ? gradients[a.g] : pictures[a.i]) : a;
  let card = null;
  const play = (frame) => {
    for (const [name, ...args] of frame.c) {
      if (name === 'addColorStop') gradients[args[0].g].addColorStop(args[1], args[2]);
      else if (name.endsWith('=')) ctx[name.slice(0, -1)] = value(args[0]);
      else if (name.startsWith('create')) {
        const made = args.pop().made;
        gradients[made] = ctx[name](...args.map(value));
      } else ctx[name](...args.map(value));
    }
    if (frame.veil !== undefined) veil?.setAttribute('style', frame.veil);
    if (frame.page !== undefined) document.documentElement.setAttribute('style', frame.page);
    if (frame.root !== undefined) root.className = frame.root;
    if (frame.cardGone) { card?.remove(); card = null; }
    if (frame.cardHtml) {
      root.insertAdjacentHTML('beforeend', frame.cardHtml);
      card = root.lastElementChild;
    }
    if (frame.card && card) {
      card.className = frame.card[0];
      card.setAttribute('style', frame.card[1]);
    }
  };
  let at = 0, last = 0;
  const tick = (now) => {
    if (last) intervals.push(now - last);
    last = now;
    if (at === T.frames.length) { window.done = true; return; }
    play(T.frames[at++]);
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
})().catch((error) => { window.failed = String(error); window.done = true; });
)";

// A JavaScript string literal of `text`.
std::string js_string(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        if (c == '<') out += "\\x3c";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out + "'";
}

int run_replay(const fs::path& trace_path, const std::string& extra_css) {
    gchar* text = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(trace_path.c_str(), &text, &size, nullptr)) {
        std::fprintf(stderr, "no trace at %s\n", trace_path.c_str());
        return 2;
    }
    const std::string trace(text, size);
    g_free(text);
    // The trace sits in the page as JSON text; only `</` could end its element.
    std::string escaped;
    escaped.reserve(trace.size());
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (trace[i] == '<' && i + 1 < trace.size() && trace[i + 1] == '/') escaped += "<\\";
        else escaped += trace[i];
    }
    GdkRectangle display{};
    gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &display);
    WebKitWebView* view = transparent_window(0, 0, display.width - 1, display.height);
    const std::string page = "<!doctype html><html><head><meta charset=utf-8></head><body>"
                             "<script type=application/json id=trace>" + escaped + "</script><script>const EXTRA_CSS = " +
                             js_string(extra_css) + ";" + kReplayScript + "</script></body></html>";
    webkit_web_view_load_html(view, page.c_str(), "about:blank");
    for (int i = 0; i < 12000 && evaluate_number(view, "window.done ? 1 : 0") < 1; ++i) pump_for(5ms);
    if (evaluate_number(view, "window.failed ? 1 : 0") > 0) {
        std::fprintf(stderr, "the replay failed in the page\n");
        return 1;
    }
    const double count = evaluate_number(view, "intervals.length");
    const double p50 = interval_percentile(view, 0.5);
    const double p95 = interval_percentile(view, 0.95);
    const double over = evaluate_number(view, "intervals.filter((i) => i > 33).length");
    std::printf("the entrance's drawing replayed: %.0f frames, p50 %.1f ms (%.2f of budget), p95 %.1f ms (%.2f of "
                "budget), %.0f frames over 33 ms\n",
                count, p50, p50 / 16.7, p95, p95 / 16.7, over);
    return count > 0 ? 0 : 1;
}

// The CPU and memory of this process and of every process WebKit started
// for it over a span of `seconds`, one line each, then the sums; a last line
// `floor` holds them for a program that reads them (bench/window_idle_bench):
// CPU percent of the UI, web and network processes and of all, then their
// PSS in MB in the same order.
void print_span(const std::vector<tulv::testing::ProcessFigure>& before,
                const std::vector<tulv::testing::ProcessFigure>& after, int seconds) {
    std::printf("%-16s %7s %9s %9s %8s\n", "process", "pid", "PSS MB", "anon MB", "CPU %");
    long long pss_sum = 0, anon_sum = 0;
    // UI (this process), web, network, all.
    double cpu_of[4] = {}, pss_of[4] = {};
    for (const auto& now : after) {
        const auto was = std::ranges::find(before, now.pid, &tulv::testing::ProcessFigure::pid);
        if (was == before.end()) continue;  // started during the idle span
        const double cpu = 100.0 * static_cast<double>(now.cpu_ticks - was->cpu_ticks) /
                           static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
        pss_sum += now.pss_kb;
        anon_sum += now.anonymous_kb;
        std::printf("%-16s %7d %9.1f %9.1f %8.1f\n", now.name.c_str(), now.pid, now.pss_kb / 1000.0,
                    now.anonymous_kb / 1000.0, cpu);
        const int kind = now.pid == getpid() ? 0 : now.name.starts_with("WebKitWebProces") ? 1
                         : now.name.starts_with("WebKitNetwork")                         ? 2
                                                                                          : 3;
        for (const int k : {kind, 3}) {
            cpu_of[k] += cpu;
            pss_of[k] += static_cast<double>(now.pss_kb) / 1000.0;
        }
    }
    std::printf("%-16s %7s %9.1f %9.1f\n", "all", "", pss_sum / 1000.0, anon_sum / 1000.0);
    std::printf("floor %.2f %.2f %.2f %.2f %.1f %.1f %.1f %.1f\n", cpu_of[0], cpu_of[1], cpu_of[2], cpu_of[3],
                pss_of[0], pss_of[1], pss_of[2], pss_of[3]);
    std::fflush(stdout);
}

// A page of a window's size with nothing of a program in it, for the idle
// floor of a window (`--page KIND WxH`): `still` draws nothing once shown,
// as a window that waits for the player should; `lines` moves four
// pictures of the login card's voice lines by transform and opacity every
// 200 ms, the sign-in card's ambient motion, on a transparent window with a
// card-coloured box; `trail` moves and fades a soft disc on the bare
// transparent window, so that what a repaint leaves behind shows, and
// `trail-canvas` draws the same disc into a canvas over the whole window,
// cleared every frame.
std::string floor_page(const std::string& kind) {
    const std::string card = "<div style='position:absolute;inset:32px;border-radius:28px;background:#2b2540'>";
    const std::string body = "<body style='margin:0;overflow:hidden;background:transparent'>" + card;
    if (kind == "trail")
        return "<body style='margin:0;overflow:hidden;background:transparent'>"
               "<div id=d style='position:absolute;left:0;top:0;width:120px;height:120px;border-radius:50%;"
               "background:radial-gradient(rgba(255,200,120,0.9),rgba(255,200,120,0))'></div><script>"
               "const d = document.getElementById('d'); let n = 0;"
               "setInterval(() => { n += 1; d.style.left = (n * 7) % (innerWidth - 120) + 'px';"
               "  d.style.top = (n * 5) % (innerHeight - 120) + 'px'; d.style.opacity = 0.4 + 0.6 * Math.abs(Math.sin(n / 9)); }, 66);"
               "</script></body>";
    if (kind == "trail-canvas")
        return "<body style='margin:0;overflow:hidden;background:transparent'><canvas id=c></canvas><script>"
               "const c = document.getElementById('c'); c.width = innerWidth; c.height = innerHeight;"
               "const g = c.getContext('2d'); let n = 0;"
               "setInterval(() => { n += 1; const x = (n * 7) % (c.width - 120) + 60, y = (n * 5) % (c.height - 120) + 60;"
               "  g.clearRect(0, 0, c.width, c.height); const r = g.createRadialGradient(x, y, 0, x, y, 60);"
               "  r.addColorStop(0, 'rgba(255,200,120,0.9)'); r.addColorStop(1, 'rgba(255,200,120,0)');"
               "  g.globalAlpha = 0.4 + 0.6 * Math.abs(Math.sin(n / 9)); g.fillStyle = r; g.fillRect(x - 60, y - 60, 120, 120); }, 66);"
               "</script></body>";
    if (kind != "lines") return body + "</div></body>";
    std::string lines;
    for (int k = 0; k < 4; ++k)
        lines += "<img src='voice-line.svg' style='position:absolute;inset:0;width:100%;height:100%;"
                 "will-change:transform,opacity'>";
    return body + "<div style='position:relative;width:260px;height:130px;margin:120px auto 0'>" + lines +
           "</div></div><script>"
           "const lines = [...document.querySelectorAll('img')];"
           "setInterval(() => { const t = performance.now() / 1000;"
           "  const size = (0.86 + 0.08 * Math.sin(0.9 * t)) / 1.12;"
           "  lines.forEach((line, k) => { const turn = Math.max(0.05, Math.abs(Math.cos(0.35 * t + 0.55 * k)));"
           "    line.style.transform = `scale(${(size * turn).toFixed(4)}, ${size.toFixed(4)})`;"
           "    line.style.opacity = (0.61 + 0.39 * turn).toFixed(3); }); }, 200);"
           "</script></body>";
}

int run_page(const std::string& kind, int width, int height, int seconds) {
    WebKitWebView* view = transparent_window(20, 20, width, height);
    const std::string base = "file://" TULV_SOURCE_DIR "/web/src/views/login/";
    webkit_web_view_load_html(view, floor_page(kind).c_str(), base.c_str());
    for (int i = 0; i < 4000 && evaluate_number(view, "document.readyState === 'complete' ? 1 : 0") < 1; ++i)
        pump_for(5ms);
    // What a window does as it first shows is not its idle.
    pump_for(3s);
    const auto before = tulv::testing::process_family(getpid());
    pump_for(std::chrono::seconds(seconds));
    std::printf("over %d s idle (page %s, a %d x %d window)\n", seconds, kind.c_str(), width, height);
    print_span(before, tulv::testing::process_family(getpid()), seconds);
    return 0;
}

struct Matte {
    bool on = false;
    std::string upload = "image";
    std::string backing = "300x450";
};

int run(const fs::path& clip, int seconds, bool chat, const Matte& matte, int width, int height) {
    WebKitWebView* pet = transparent_window(20, 20, width, height);
    const std::string name = clip.filename().string();
    const std::string html =
        matte.on ? matte_page(name, matte.upload, matte.backing, g_never, g_rewind) : tulv::bench::plain_video_page(name, true);
    webkit_web_view_load_html(pet, html.c_str(), ("file://" + clip.parent_path().string() + "/").c_str());
    if (chat) {
        WebKitWebView* page = transparent_window(360, 20, 400, 640);
        webkit_web_view_load_html(page,
                                  "<body style='font:14px sans-serif;background:#fff'><h3>聊天</h3>"
                                  "<p>你好！今天过得怎么样？</p><p>Hello there.</p><input placeholder='说点什么…'></body>",
                                  "about:blank");
    }
    double first_frame = -1;
    for (int i = 0; i < 4000 && first_frame < 0; ++i) {
        pump_for(5ms);
        if (evaluate_number(pet, "window.presented || 0") > 0) first_frame = ms_since_start();
    }
    if (first_frame < 0) {
        std::fprintf(stderr, "the plain video presented no frame in 20 s\n");
        return 1;
    }
    std::printf("first video frame after %.0f ms from this process's start\n", first_frame);

    const auto before = tulv::testing::process_family(getpid());
    std::map<pid_t, std::map<std::string, long long>> threads_before;
    for (const auto& process : before) threads_before[process.pid] = tulv::bench::thread_ticks(process.pid);
    const double frames0 = evaluate_number(pet, "window.presented");
    const double upload0 = matte.on ? evaluate_number(pet, "window.uploadMs") : 0;
    pump_for(std::chrono::seconds(seconds));
    const double frames1 = evaluate_number(pet, "window.presented");
    const double upload1 = matte.on ? evaluate_number(pet, "window.uploadMs") : 0;
    const auto after = tulv::testing::process_family(getpid());
    std::map<pid_t, std::map<std::string, long long>> threads_after;
    for (const auto& process : after) threads_after[process.pid] = tulv::bench::thread_ticks(process.pid);

    std::printf("over %d s idle (%s, a %d x %d window)%s: %.1f frames presented a second\n", seconds,
                matte.on ? "WebGL with the matte" : "plain video", width, height, chat ? ", chat window open" : "",
                (frames1 - frames0) / seconds);
    if (matte.on && frames1 > frames0)
        std::printf("the page's copy of a frame into its texture (%s, backing %s): %.2f ms\n", matte.upload.c_str(),
                    matte.backing.c_str(), (upload1 - upload0) / (frames1 - frames0));
    print_span(before, after, seconds);
    for (const auto& now : after)
        if (threads_before.contains(now.pid))
            tulv::bench::print_threads(now.name.c_str(), threads_before[now.pid], threads_after[now.pid], seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: webkit_floor_bench CLIP [--seconds S] [--chat] [--matte [--upload image|sub|frame|bitmap|image-raw|sub-raw] [--backing WxH]] [--window WxH] [--never] [--clear-first] [--rewind] [--feature ID]... | --canvas [WxH] | --page still|lines|trail|trail-canvas WxH [--seconds S] [--never] [--clear-first]\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--never") == 0) g_never = true;
        if (std::strcmp(argv[i], "--clear-first") == 0) g_clear_first = true;
    }
    if (std::strcmp(argv[1], "--replay") == 0 && argc > 2) {
        // Its pages painted on the CPU, as the program paints its own.
        setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
        // `--css RULES`: rules added after the page's own, to see what a part of the design costs.
        const std::string css = argc > 4 && std::strcmp(argv[3], "--css") == 0 ? argv[4] : "";
        return run_replay(fs::absolute(argv[2]), css);
    }
    if (std::strcmp(argv[1], "--page") == 0 && argc > 3) {
        int width = 0, height = 0, seconds = 20;
        if (std::sscanf(argv[3], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
            std::fprintf(stderr, "--page KIND WxH: no size in %s\n", argv[3]);
            return 2;
        }
        if (argc > 5 && std::strcmp(argv[4], "--seconds") == 0) seconds = std::max(1, std::stoi(argv[5]));
        return run_page(argv[2], width, height, seconds);
    }
    if (std::strcmp(argv[1], "--canvas") == 0) {
        int box_width = 300, box_height = 300;
        if (argc > 2) std::sscanf(argv[2], "%dx%d", &box_width, &box_height);
        return run_canvas(std::max(1, box_width), std::max(1, box_height));
    }
    const fs::path clip = fs::absolute(argv[1]);
    int seconds = 30, width = 300, height = 450;
    bool chat = false;
    Matte matte;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::stoi(argv[++i]);
        if (std::strcmp(argv[i], "--window") == 0 && i + 1 < argc &&
            std::sscanf(argv[++i], "%dx%d", &width, &height) == 2) {
            width = std::max(300, width);
            height = std::max(450, height);
        }
        if (std::strcmp(argv[i], "--chat") == 0) chat = true;
        if (std::strcmp(argv[i], "--rewind") == 0) g_rewind = true;
        if (std::strcmp(argv[i], "--feature") == 0 && i + 1 < argc) g_features.emplace_back(argv[++i]);
        if (std::strcmp(argv[i], "--matte") == 0) matte.on = true;
        if (std::strcmp(argv[i], "--upload") == 0 && i + 1 < argc) matte.upload = argv[++i];
        if (std::strcmp(argv[i], "--backing") == 0 && i + 1 < argc) matte.backing = argv[++i];
    }
    if (!fs::is_regular_file(clip)) {
        std::fprintf(stderr, "no clip at %s\n", clip.c_str());
        return 2;
    }
    return run(clip, seconds, chat, matte, width, height);
}
