// The file dialog's filters as GTK's own chooser applies them (the portal's
// dialog is handed the same globs): an extension matches in any letter case
// and only as the whole last extension.
#include "os/file_dialog.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "shell/gtk_loop.h"

namespace tulv::os {
namespace {

bool shown(GtkFileFilter* filter, const char* name) {
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info);
}

TEST(FileDialogFilter, ExtensionsMatchInAnyCaseAndOnlyAsTheLastOne) {
    ASSERT_TRUE(testing::start_gtk_on_x11());
    GtkFileFilter* filter = gtk_file_filter_new();
    g_object_ref_sink(filter);
    for (const char* extension : {"png", "json", "mp3"})
        gtk_file_filter_add_pattern(filter, extension_glob(extension).c_str());
    struct Case {
        const char* name;
        bool want;
    };
    const Case cases[] = {
        {"card.png", true},   {"IMG_0001.PNG", true}, {"Hana.Png", true},  {"card.JSON", true},
        {"card.json", true},  {"card.png.txt", false}, {"card.pngx", false}, {"png", false},
        {"card.jpg", false},  {"cardpng", false},     {"tone.MP3", true},   {"tone.mpx", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(filter, c.name), c.want);
    }
    g_object_unref(filter);
}

}  // namespace
}  // namespace tulv::os
