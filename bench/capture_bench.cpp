// The screenshot tool's heavy steps on 4K pictures: the grab of every
// monitor of $DISPLAY against a memcpy of the same bytes (run it under a
// server with two 3840 × 2160 outputs; the grabber takes XShm where the
// server offers it, so a run under `Xvfb -extension MIT-SHM` measures
// `XGetImage`), and the PNG of one 4K output at the fast level the outputs
// use against libpng's default level.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "capture/rendered_image.h"
#include "os/screen_grab_linux.h"

namespace {

using namespace tulv;

// A desktop-like 4K picture: gradients, flat areas and bands of fine detail
// standing for text, as the rendered body (header and RGBA).
const std::string& desktop_4k() {
    static const std::string body = [] {
        constexpr std::uint32_t w = 3840, h = 2160;
        std::string out(8 + std::size_t(w) * h * 4, '\0');
        for (int i = 0; i < 4; ++i) {
            out[i] = char((w >> (8 * i)) & 0xff);
            out[4 + i] = char((h >> (8 * i)) & 0xff);
        }
        std::mt19937 random(7);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                auto* px = reinterpret_cast<unsigned char*>(out.data()) + 8 + (std::size_t(y) * w + x) * 4;
                const bool text = (y / 24) % 3 == 1 && x % 700 < 520;
                const auto detail = static_cast<unsigned char>(text ? (random() % 2 ? 20 : 235) : 0);
                px[0] = text ? detail : static_cast<unsigned char>(x * 255 / w);
                px[1] = text ? detail : static_cast<unsigned char>(y * 255 / h);
                px[2] = text ? detail : 180;
                px[3] = 255;
            }
        return out;
    }();
    return body;
}

void EncodePng(benchmark::State& state) {
    const auto image = capture::decode_rendered_image(desktop_4k()).value();
    const auto speed = state.range(0) ? capture::PngSpeed::fast : capture::PngSpeed::library_default;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto png = capture::encode_capture_png(image, speed);
        if (!png) state.SkipWithError(png.error().c_str());
        else bytes = png->size();
        benchmark::DoNotOptimize(png);
    }
    state.SetLabel(state.range(0) ? "fast" : "default");
    state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(EncodePng)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void GrabAllMonitors(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return;
    }
    auto grabber = os::create_x_screen_grabber();
    auto monitors = grabber->monitors();
    if (!monitors || monitors->empty()) {
        state.SkipWithError("no monitor");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const auto& m : *monitors) {
            auto screen = grabber->grab(m);
            if (!screen) state.SkipWithError(screen.error().c_str());
            else bytes += screen->rgba.size();
            benchmark::DoNotOptimize(screen);
        }
    }
    state.counters["monitors"] = double(monitors->size());
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}
BENCHMARK(GrabAllMonitors)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes as two 4K monitors, copied in memory.
void MemcpyTwo4k(benchmark::State& state) {
    const std::size_t bytes = std::size_t(3840) * 2160 * 4;
    std::vector<char> from(bytes, 'x'), to(bytes);
    for (auto _ : state) {
        for (int monitor = 0; monitor < 2; ++monitor) std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes * 2));
}
BENCHMARK(MemcpyTwo4k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
