// The outreach screenshot against its 2 s limit: the grab of the primary
// display of $DISPLAY (run it under an Xvfb of the size to measure, e.g.
// `xvfb-run -s "-screen 0 3840x2160x24"`), and the fitting of a picture of
// 1920x1080 and 3840x2160 into the 512 KiB JPEG (scaling to 1600 px and the
// encodings it needs). The picture is a desktop-like mix: flat areas,
// gradients and a band of fine detail standing for text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "desktop/screen_snapshot.h"
#include "os/screen_grab_linux.h"

namespace {

using namespace tulv;

os::RgbaPicture desktop_like(std::uint32_t w, std::uint32_t h) {
    os::RgbaPicture p{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
    std::mt19937 random(11);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            auto* px = &p.rgba[(std::size_t(y) * w + x) * 4];
            const bool text = (y / 24) % 3 == 1 && x % 700 < 520;
            const auto detail = static_cast<std::uint8_t>(text ? (random() % 2 ? 20 : 235) : 0);
            px[0] = text ? detail : static_cast<std::uint8_t>(x * 255 / w);
            px[1] = text ? detail : static_cast<std::uint8_t>(y * 255 / h);
            px[2] = text ? detail : 180;
            px[3] = 255;
        }
    return p;
}

void FitSnapshot(benchmark::State& state) {
    const auto picture = desktop_like(std::uint32_t(state.range(0)), std::uint32_t(state.range(1)));
    std::size_t bytes = 0, encodings = 0;
    for (auto _ : state) {
        std::vector<desktop::screen_snapshot::Attempt> tried;
        auto fitted = desktop::screen_snapshot::fit_snapshot_jpeg(picture, desktop::screen_snapshot::kSnapshotLimit, &tried);
        if (!fitted) state.SkipWithError(fitted.error().c_str());
        else bytes = fitted->jpeg.size();
        encodings = tried.size();
        benchmark::DoNotOptimize(fitted);
    }
    state.counters["jpeg_bytes"] = double(bytes);
    state.counters["encodings"] = double(encodings);
}
BENCHMARK(FitSnapshot)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

void GrabPrimary(benchmark::State& state) {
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
    const auto monitor = (*monitors)[os::primary_monitor(*monitors).value_or(0)];
    for (auto _ : state) {
        auto screen = grabber->grab(monitor);
        if (!screen) state.SkipWithError(screen.error().c_str());
        benchmark::DoNotOptimize(screen);
    }
    state.counters["width"] = monitor.width;
    state.counters["height"] = monitor.height;
}
BENCHMARK(GrabPrimary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
