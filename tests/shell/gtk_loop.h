// The GTK main loop for tests of the real platform facilities: start GTK on
// the test's X display and turn the loop until something has happened.
#pragma once

#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "support/poll.h"

namespace tulv::testing {

// False when there is no X display to start on.
inline bool start_gtk_on_x11() {
    setenv("GDK_BACKEND", "x11", 1);
    return gtk_init_check(nullptr, nullptr);
}

// One turn of the loop, or a short rest when it has nothing ready.
inline void turn_loop_once() {
    if (!g_main_context_iteration(nullptr, FALSE)) usleep(1000);
}

// Turns the loop until `done` holds or `limit` passed.
inline bool turn_loop_until(const std::function<bool()>& done,
                            std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return wait_until(done, limit, turn_loop_once);
}

// Runs everything the loop has ready now.
inline void drain_loop() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}  // namespace tulv::testing
