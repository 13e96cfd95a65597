// The support programs' side of a line conversation with a test: lines read
// from standard input inside the GLib main loop, and answers printed at
// once (standard output is a pipe, so each is flushed). Header-only: the
// programs link GLib, the test support library does not.
#pragma once

#include <glib.h>

#include <cstdio>
#include <string>

namespace tulv::testing {

inline void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

struct StdinHandlers {
    void (*on_line)(const std::string& line);
    // Once the input ends (the test closed it or went away).
    void (*on_end)();
};

inline gboolean read_stdin_line(GIOChannel* channel, GIOCondition, gpointer data) {
    const auto* handlers = static_cast<const StdinHandlers*>(data);
    gchar* raw = nullptr;
    if (g_io_channel_read_line(channel, &raw, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        handlers->on_end();
        return FALSE;
    }
    std::string line = raw;
    g_free(raw);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    handlers->on_line(line);
    return TRUE;
}

// `handlers` must outlive the main loop.
inline void watch_stdin_lines(const StdinHandlers& handlers) {
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), read_stdin_line,
                   const_cast<StdinHandlers*>(&handlers));
    g_io_channel_unref(input);
}

}  // namespace tulv::testing
