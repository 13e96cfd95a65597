#include "shell/shell_linux.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>

#include "os/glib_ptr_linux.h"
#include "shell/clipboard_linux.h"
#include "shell/file_dialogs_linux.h"
#include "shell/loop_linux.h"
#include "shell/media_routes_linux.h"
#include "shell/media_server.h"
#include "shell/notifications_linux.h"
#include "shell/opener_linux.h"
#include "shell/pages_linux.h"
#include "shell/screen_linux.h"
#include "shell/shell_state_linux.h"
#include "shell/window_geometry_linux.h"
#include "shell/window_icon.h"
#include "shell/window_input_linux.h"
#include "shell/windows_linux.h"

namespace tulv::shell {
namespace {

std::atomic<bool> g_shell_started{false};

// What the roles share, as the first base: bases are made in the order they
// are listed and ended in the reverse, so it is there before every role and
// outlives them all.
struct SharedFirst {
    SharedFirst(ShellConfig config, GtkApplication* app, std::unique_ptr<MediaServer> media)
        : shared(std::move(config), app, std::move(media)) {}
    LinuxShellState shared;
};

// The whole shell, one class a role, each made after the roles it calls:
// the pages after the opener, the loop and the windows after the pages. So
// the windows end first, then the loop lets the application go, then the
// pages end their web process.
class LinuxShell final : private SharedFirst,
                         public Shell,
                         public LinuxScreen,
                         public LinuxClipboard,
                         public LinuxOpener,
                         public LinuxNotifier,
                         public LinuxMediaRoutes,
                         public LinuxPages,
                         public LinuxLoop,
                         public LinuxWindows,
                         public LinuxWindowGeometry,
                         public LinuxWindowInput,
                         public LinuxFileDialogs {
public:
    LinuxShell(ShellConfig config, GtkApplication* app, std::unique_ptr<MediaServer> media)
        : SharedFirst(std::move(config), app, std::move(media)),
          LinuxMediaRoutes(*shared.media),
          LinuxPages(shared, static_cast<LinuxOpener&>(*this)),
          LinuxLoop(shared, static_cast<LinuxPages&>(*this)),
          LinuxWindows(shared, static_cast<LinuxPages&>(*this)),
          LinuxWindowGeometry(shared),
          LinuxWindowInput(shared),
          LinuxFileDialogs(shared) {}

    ~LinuxShell() override { g_shell_started = false; }
};

// The web processes paint pages with Skia on the CPU, not through GL. With
// GL every painting thread keeps a GL context whose caches (glyph and path
// atlases, tiles) grow with whatever it ever painted and are not given
// back; under software GL they are the process's own memory. After a new
// player's first run the lasting windows' process held some 60 MB more of
// them than at a returning start, which held about 50 MB of them itself.
// Our pages are small and mostly still; her clip is drawn by WebGL and
// composited as before. Set before the first web process starts (each takes
// the shell's environment); a value the player set stays.
void paint_pages_on_the_cpu() { setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0); }

// The web processes' allocator keeps two arenas. glibc gives a process up to
// eight a core, and the web process's decoding, compositing and GL threads
// spread over them, each arena keeping what was freed in it for its own next
// use: at rest, her web process's own memory grew from 143 to 172 MB in ten
// minutes and went on growing; with two arenas it stayed at 139-148 MB, at
// the same share of a core. Set, like the above, before the first web process
// starts (they take the shell's environment, and so do the programs it
// starts, which a smaller pool of arenas does not hinder); a value the player
// set stays.
void keep_web_arenas_few() { setenv("MALLOC_ARENA_MAX", "2", 0); }

// The web processes' large blocks are mapped apart and given back when freed.
// Each of her idle turns (one every 20 s or so) loads the next clip into a
// video element, which builds a new pipeline and ends the one it held:
// decoder contexts, queues and parsers, blocks of up to 2 MB that live as
// long as the clip. glibc maps such a block apart only until the first one
// is freed, then raises its threshold to that block's size, so every later
// pipeline was carved from the heap between blocks that stayed, and her web
// process's memory rose at rest (8 MB in 8 minutes) while what was alive in
// it stayed the same. A threshold that is set stays where it is set: above
// her decoded frames (300 KB, 15 a second, reused from the heap's free
// lists; at 128 KiB each would be mapped and unmapped), below the largest
// pipeline blocks. Set, like the above, before the first web process
// starts; a value the player set stays.
void map_large_web_blocks_apart() { setenv("MALLOC_MMAP_THRESHOLD_", "524288", 0); }

// The pages' title tooltips are GTK's own windows. The theme draws them
// translucent black with round corners, which without a compositing manager
// come out as solid black squares laid over what the player reads. They
// get an opaque look of the pages' own instead: a dark card with light text
// and a visible edge, square, as it is drawn the same either way.
void style_tooltips() {
    static constexpr const char* kTooltipCss =
        "tooltip, tooltip.background { background-color: #2b2731; color: #f6f2f8; border: 1px solid #5b5366;"
        " border-radius: 0; padding: 4px 8px; box-shadow: none; text-shadow: none; }"
        " tooltip * { background-color: transparent; color: #f6f2f8; text-shadow: none; }";
    glib::Ref<GtkCssProvider> css(gtk_css_provider_new());
    if (!gtk_css_provider_load_from_data(css.get(), kTooltipCss, -1, nullptr)) return;
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// A focused field's caret is drawn still, always. GTK's own fields blink for
// ten seconds after the last key and then stop (gtk-cursor-blink-timeout);
// WebKit's fields blink for as long as they hold the focus, each blink a
// redraw of the page: the tasks page, whose composer takes the keyboard
// when a task is selected, cost its web process 6.6 % of a core at rest,
// the first run's name step 28.6 %. With blinking turned off WebKit is
// worse: it redraws the caret without pause (measured: 137 % while the name
// field held the focus). A blink as slow as GTK allows is a still caret,
// one redraw in twelve days (measured: 0.9 %).
void keep_the_caret_still() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    g_object_set(settings, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", G_MAXINT, nullptr);
}

}  // namespace

ShellConfig shell_config(const shell::config::AppContext& context, std::vector<std::string> arguments,
                         std::filesystem::path web_data_dir) {
    return ShellConfig{context.identifier, std::move(arguments), context.assets, context.policy_template,
                       context.deep_link_scheme, std::move(web_data_dir)};
}

Result<ShellStart> start_linux_shell(ShellConfig config) {
    // Wayland is not supported: window positions, input shapes and
    // keep-above need X11.
    setenv("GDK_BACKEND", "x11", 1);
    gdk_set_allowed_backends("x11");
    paint_pages_on_the_cpu();
    keep_web_arenas_few();
    map_large_web_blocks_apart();
    if (g_shell_started.exchange(true)) return fail("桌面外壳已经启动。");
    if (!g_application_id_is_valid(config.application_id.c_str())) {
        g_shell_started = false;
        return fail("应用标识无效：" + config.application_id);
    }
    GtkApplication* app = gtk_application_new(config.application_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
        std::string text = error ? error->message : "unknown";
        g_clear_error(&error);
        g_object_unref(app);
        g_shell_started = false;
        return fail("无法注册应用实例：" + text);
    }
    if (g_application_get_is_remote(G_APPLICATION(app))) {
        // Another instance runs: hand it our arguments and end.
        std::vector<char*> argv;
        for (auto& a : config.arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        int status = g_application_run(G_APPLICATION(app), static_cast<int>(argv.size() - 1), argv.data());
        g_object_unref(app);
        g_shell_started = false;
        return ShellStart{nullptr, true, status};
    }
    if (!gdk_display_get_default()) {
        g_object_unref(app);
        g_shell_started = false;
        return fail("无法连接到 X 显示服务。");
    }
    style_tooltips();
    keep_the_caret_still();
    auto icon = default_window_icon_rgba();
    if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize,
                                                     kWindowIconSize, kWindowIconSize * 4, nullptr, nullptr)) {
        gtk_window_set_default_icon(pixbuf);
        g_object_unref(pixbuf);
    }
    auto media = MediaServer::start();
    if (!media) {
        g_object_unref(app);
        g_shell_started = false;
        return fail(media.error());
    }
    return ShellStart{std::make_unique<LinuxShell>(std::move(config), app, std::move(*media)), false, 0};
}

}  // namespace tulv::shell
