// What the benchmarks that hold a plain page beside the program's share, in
// WebKit views of their own process with no inspector in between: the page
// of a looping packed clip, and a number a script answers.
#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

namespace tulv::bench {

// The packed clip (colour and matte side by side) in a plain element twice
// as wide as she is drawn, so a 300-point-wide window shows her half at the
// pet's size; `box`: the element inside a 300 × 450 box in the window's
// bottom right corner, where the pet's window holds her. Its frames are counted as they are
// presented (`presented`): WebKit's decoded frame count starts over at each
// loop.
inline std::string plain_video_page(const std::string& clip, bool box = false) {
    const std::string video = "<video id=v src='" + clip + "' autoplay muted loop style='width:600px;height:450px'></video>";
    return "<body style='margin:0;overflow:hidden;background:transparent'>" +
           (box ? "<div style='position:absolute;right:0;bottom:0;width:300px;height:450px;overflow:hidden'>" + video +
                      "</div>"
                : video) +
           "<script>"
           "window.presented = 0; const v = document.getElementById('v');"
           "const count = () => { window.presented += 1; v.requestVideoFrameCallback(count); };"
           "v.requestVideoFrameCallback(count);</script></body>";
}

// Turns the default main context for `span`, sleeping 2 ms when idle.
inline void pump_for(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end)
    if (!g_main_context_iteration(nullptr, FALSE))
      g_usleep(2000);
}

// The script's number; -1 when it fails or does not answer within 5 s.
inline double evaluate_number(WebKitWebView *view, const char *script) {
  struct Wait {
    bool done = false;
    double value = -1;
  } wait;
  webkit_web_view_evaluate_javascript(
      view, script, -1, nullptr, nullptr, nullptr,
      [](GObject *object, GAsyncResult *result, gpointer data) {
        auto *w = static_cast<Wait *>(data);
        if (JSCValue *v = webkit_web_view_evaluate_javascript_finish(
                WEBKIT_WEB_VIEW(object), result, nullptr)) {
          w->value = jsc_value_to_double(v);
          g_object_unref(v);
        }
        w->done = true;
      },
      &wait);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!wait.done && std::chrono::steady_clock::now() < end)
    pump_for(std::chrono::milliseconds(1));
  return wait.value;
}

} // namespace tulv::bench
