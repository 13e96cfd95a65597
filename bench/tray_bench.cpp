// What the tray costs on the main thread, on the real AppIndicator (run it
// under dbus-run-session and an X display): an unforced refresh with the
// view unchanged (the path every published state change takes) and with
// the view changed (every menu text and mark rewritten), against a 16 ms
// frame; making the avatar badge of a 1024 × 1024 JPEG (decode, Lanczos,
// tint, disc); and one full-screen check on the desktop's own X connection.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <memory>

#include "app/app.h"
#include "net/routes.h"
#include "app/setup.h"
#include "shell/tray_badge.h"
#include "os/desktop_linux.h"
#include "settings/locale_store.h"
#include "shell/tray_linux.h"
#include "support/dev_service_catalogue.h"
#include "support/fake_autostart.h"
#include "support/fake_shell.h"
#include "support/fake_shortcuts.h"
#include "support/left_out_seams.h"
#include "support/test_helpers.h"
#include "tray/context.h"
#include "tray/tray_sync.h"

namespace {

using namespace tulv;

void drain_gtk() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// An application whose tray is the real one; the rest are the tests' fakes.
struct RealTrayApp {
    RealTrayApp() {
        tray = shell::create_linux_tray(runtime.blocking_executor()).value();
        settings::player_settings::PlayerSettings settings;
        auto core = std::make_unique<core::AppCore>(root.path(), std::make_shared<net::routes::RouteTable>(root.path()),
                                                    log::Logger(root / "work/logs", "bench"), settings,
                                                    app::initial_state(settings, 0));
        app = std::make_unique<app::App>(app::Platform{shell, *tray, shortcuts, launch_at_login},
                                         runtime, std::move(core), tulv::testing::without_entrance_or_game());
        auto& texts = app->core().catalogue.state;
        (void)settings::locale_store::accept_catalog(texts, tulv::testing::development_catalogue().value());
        (void)settings::locale_store::store_locale(texts, "zh");
        app->tray_state().icon_up.store(true);
        shell::TrayIconOptions options;
        options.id = std::string(tray::kTrayId);
        options.tooltip = "Tulv";
        options.on_menu = [](const std::string&) {};
        (void)tray->create_icon(std::move(options)).value();
        (void)tray::sync_tray(*app->contexts().tray, tray::TrayRefresh::unforced);
        drain_gtk();
    }
    ~RealTrayApp() { runtime.stop(); }

    tulv::testing::TempDir root;
    tulv::testing::FakeShell shell;
    tulv::testing::FakeShortcuts shortcuts;
    tulv::testing::FakeLaunchAtLogin launch_at_login;
    Runtime runtime;
    std::unique_ptr<shell::Tray> tray;
    std::unique_ptr<app::App> app;
};

RealTrayApp& real_tray() {
    static RealTrayApp instance;
    return instance;
}

void BM_TrayRefreshUnchanged(benchmark::State& state) {
    auto& t = real_tray();
    for (auto _ : state) {
        auto synced = tray::sync_tray(*t.app->contexts().tray, tray::TrayRefresh::unforced);
        benchmark::DoNotOptimize(synced);
        state.PauseTiming();
        drain_gtk();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TrayRefreshUnchanged)->Unit(benchmark::kMicrosecond);

void BM_TrayRefreshViewChanged(benchmark::State& state) {
    auto& t = real_tray();
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto settings = t.app->core().settings.lock().value();
            settings->muted = !settings->muted;
        }
        state.ResumeTiming();
        auto synced = tray::sync_tray(*t.app->contexts().tray, tray::TrayRefresh::unforced);
        benchmark::DoNotOptimize(synced);
        state.PauseTiming();
        drain_gtk();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TrayRefreshViewChanged)->Unit(benchmark::kMicrosecond);

std::string jpeg_1024() {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1024, 1024);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x) {
            guchar* p = pixels + y * stride + x * 3;
            p[0] = guchar(x / 4);
            p[1] = guchar(y / 4);
            p[2] = guchar((x ^ y) & 0xFF);
        }
    gchar* buffer = nullptr;
    gsize size = 0;
    (void)gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, "quality", "90", nullptr);
    g_object_unref(pixbuf);
    std::string out(buffer, size);
    g_free(buffer);
    return out;
}

void BM_MakeTrayAvatarJpeg1024(benchmark::State& state) {
    const std::string bytes = jpeg_1024();
    const auto& codec = os::linux_picture_codec();
    for (auto _ : state) {
        auto badge = shell::make_tray_avatar(bytes, codec);
        if (!badge) state.SkipWithError(badge.error().c_str());
        benchmark::DoNotOptimize(badge);
    }
}
BENCHMARK(BM_MakeTrayAvatarJpeg1024)->Unit(benchmark::kMillisecond);

void BM_FullscreenCheck(benchmark::State& state) {
    auto desktop = os::create_x_desktop();
    (void)desktop->fullscreen_in_front();  // the connection is opened once
    for (auto _ : state) {
        auto answer = desktop->fullscreen_in_front();
        if (!answer) state.SkipWithError(answer.error().c_str());
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_FullscreenCheck)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
