// The physical-pixel clip of a real GTK window on the X server, at GDK's
// scale 2: what the server holds as the window's bounding and input shapes is
// the cloud scaled to physical pixels, odd edges included, and an empty
// cloud leaves nothing of the window.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "onboarding/cloud_shape.h"
#include "shell/gtk_loop.h"
#include "shell/x_shape_linux.h"

namespace tulv::shell {
namespace {

struct XShape : ::testing::Test {
    static void SetUpTestSuite() {
        // Set before GDK opens the display, which reads it once.
        setenv("GDK_SCALE", "2", 1);
        started = testing::start_gtk_on_x11();
    }
    void SetUp() override {
        if (!started) GTEST_SKIP() << "no X display";
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 270, 240);
        gtk_widget_show(window);
        testing::turn_loop_until([&] { return gtk_widget_get_mapped(window); });
    }
    void TearDown() override {
        if (window) gtk_widget_destroy(window);
        testing::drain_loop();
    }
    PhysicalSize inner() const {
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(window), &width, &height);
        const int scale = gtk_widget_get_scale_factor(window);
        return {width * scale, height * scale};
    }

    static inline bool started = false;
    GtkWidget* window = nullptr;
};

TEST_F(XShape, TheServerHoldsTheCloudScaledToPhysicalPixels) {
    ASSERT_EQ(gtk_widget_get_scale_factor(window), 2);
    ASSERT_EQ(inner(), (PhysicalSize{540, 480}));
    struct Case {
        const char* name;
        onboarding::CloudRects cloud;
        std::vector<Rect> want;
    };
    const Case cases[] = {
        {"one odd rectangle", {{{1, 3, 27, 41}}}, {{2, 6, 52, 76}}},
        {"two apart", {{{0, 0, 10, 10}, {100, 50, 270, 240}}}, {{0, 0, 20, 20}, {200, 100, 340, 380}}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto scaled = onboarding::scale_cloud(270, 240, c.cloud, inner());
        ASSERT_TRUE(set_x_shape(window, scaled));
        const auto held = read_x_shape(window);
        ASSERT_TRUE(held) << held.error();
        EXPECT_EQ(held->bounding, c.want);
        EXPECT_EQ(held->input, c.want);
    }
}

}  // namespace
}  // namespace tulv::shell
