// The file dialog against a real window manager (openbox on a private Xvfb):
// GTK's own chooser, shown for a page window, must stand over the windows
// kept above everything that share the screen with it (the film beside her
// stood over its Save button), and still answer its owner.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "os/file_dialog_linux.h"
#include "shell/gtk_loop.h"
#include "shell/private_display.h"
#include "support/test_helpers.h"

namespace tulv::os {
namespace {

using namespace std::chrono_literals;

bool window_manager_ready() {
    return testing::command_output("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
}

GtkWidget* shown_window(const char* title, bool kept_above) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 700);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_window_set_keep_above(GTK_WINDOW(window), kept_above);
    gtk_widget_show(window);
    return window;
}

GtkWindow* shown_chooser() {
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) found = GTK_WINDOW(w->data);
    g_list_free(windows);
    return found;
}

// Where `window` stands in the window manager's stacking, bottom first.
std::optional<int> stacking_place(GtkWidget* window) {
    GdkWindow* wanted = gtk_widget_get_window(window);
    GList* stack = gdk_screen_get_window_stack(gdk_screen_get_default());
    std::optional<int> place;
    int i = 0;
    for (GList* s = stack; s; s = s->next, ++i) {
        if (s->data == wanted) place = i;
        g_object_unref(s->data);
    }
    g_list_free(stack);
    return place;
}

TEST(FileDialogStacking, TheChooserStandsOverWindowsKeptAboveAndAnswersItsOwner) {
    testing::PrivateDisplay server;
    testing::start_private_display(server, "1280x800x24");
    testing::ChildProcess openbox;
    ASSERT_TRUE(testing::start_child(openbox, {"openbox", "--sm-disable"}));
    ASSERT_TRUE(testing::wait_until(window_manager_ready, 60s));
    // GTK's own chooser is the one shown where no portal runs.
    unsetenv("GTK_USE_PORTAL");
    ASSERT_TRUE(testing::start_gtk_on_x11());

    GtkWidget* page = shown_window("page", false);
    GtkWidget* film = shown_window("film", true);
    ASSERT_TRUE(testing::turn_loop_until(
        [&] {
            GdkWindow* w = gtk_widget_get_window(film);
            return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ABOVE) && stacking_place(page) &&
                   stacking_place(film);
        },
        30s))
        << "the window manager never kept the film above";

    std::optional<Result<FileChoice>> answer;
    file_dialog::show(GTK_WINDOW(page), FileDialog{FileDialogKind::save, {{"PNG", {"png"}}}, "day.png", std::nullopt},
                      [&](Result<FileChoice> choice) { answer = std::move(choice); });
    GtkWindow* chooser = nullptr;
    ASSERT_TRUE(testing::turn_loop_until([&] { return (chooser = shown_chooser()) != nullptr; }, 30s));
    // Modal: the page that asked takes nothing while the chooser is open.
    EXPECT_TRUE(gtk_window_get_modal(chooser));
    const bool over = testing::turn_loop_until(
        [&] {
            auto dialog = stacking_place(GTK_WIDGET(chooser));
            auto kept = stacking_place(film);
            return dialog && kept && *dialog > *kept;
        },
        30s);
    if (const char* shots = std::getenv("TULV_SHOTS_DIR"))
        std::system(("import -window root " + std::string(shots) + "/file-dialog-over-film.png").c_str());
    EXPECT_TRUE(over) << "the chooser stands under the window kept above";

    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(testing::turn_loop_until([&] { return answer.has_value(); }, 10s));
    EXPECT_TRUE(*answer && !**answer) << "a cancelled chooser answers no file";
    gtk_widget_destroy(film);
    gtk_widget_destroy(page);
    testing::drain_loop();
}

}  // namespace
}  // namespace tulv::os
