// The GTK main loop for tests of the real platform facilities: start GTK on
// the test's X display and turn the loop until something has happened.
#pragma once

#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace tulv::testing {

// False when there is no X display to start on.
inline bool start_gtk_on_x11() {
    setenv("GDK_BACKEND", "x11", 1);
    return gtk_init_check(nullptr, nullptr);
}

// Turns the loop until `done` holds or `limit` passed; answers what `done`
// said last. It is asked once per turn and never again once it held: a
// condition that reads something changing (a menu the item rebuilds, a
// reply over the bus) may say otherwise a moment later, and a wait that
// asked again would report a met condition as a failure at once.
inline bool turn_loop_until(const std::function<bool()>& done,
                            std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) usleep(1000);
    }
}

// Runs everything the loop has ready now.
inline void drain_loop() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}  // namespace tulv::testing
