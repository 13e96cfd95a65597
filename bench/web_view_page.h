// What the benchmarks that hold a plain page beside the program's share, in
// WebKit views of their own process with no inspector in between: the pages
// of a looping packed clip (a plain element, or drawn with its matte through
// WebGL as the pet draws it), a transparent window to hold one, and a number
// a script answers.
#pragma once

#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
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

// How the matte page copies each video frame into its texture (`--upload`):
// `image` makes the texture's storage anew from the element, `sub` copies
// into storage made once, `frame` goes through a WebCodecs VideoFrame of the
// element, `bitmap` through an ImageBitmap of it; `image-raw` and `sub-raw`
// are the first two with the browser's colour-space conversion turned off
// (UNPACK_COLORSPACE_CONVERSION_WEBGL = NONE).
inline std::string upload_statement(const std::string& mode) {
    if (mode.ends_with("-raw"))
        return "gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);" +
               upload_statement(mode.substr(0, mode.size() - 4));
    if (mode == "sub")
        return "if (made) gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, gl.RGBA, gl.UNSIGNED_BYTE, v);"
               "else { gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, v); made = true; }";
    if (mode == "frame")
        return "{ const f = new VideoFrame(v); gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, f);"
               " f.close(); }";
    if (mode == "bitmap")
        return "await createImageBitmap(v).then((b) => { gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA,"
               " gl.UNSIGNED_BYTE, b); b.close(); });";
    return "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, v);";
}

// The packed clip drawn with its matte through WebGL, a frame per new video
// frame, into a backing of `backing` (300x450: her box's size; the clip's
// own size lets the compositor scale). `uploadMs`: the page's time in the
// copies so far. `counted`: a new frame is noticed by the element's count of
// presented frames, read at her clips' 15 frames a second, as a page
// painted on the processor must (it gets no video-frame callbacks).
// `rewound`: the clip loops as her player loops it, by a seek to its start
// at each end (or when it waits on its last frame without ending), not by
// the element's own seamless loop.
inline std::string matte_page(const std::string& clip, const std::string& upload, const std::string& backing,
                              bool counted = false, bool rewound = false) {
    int width = 300, height = 450;
    std::sscanf(backing.c_str(), "%dx%d", &width, &height);
    return "<body style='margin:0;overflow:hidden;background:transparent'>"
           "<canvas id=c width=" +
           std::to_string(width) + " height=" + std::to_string(height) +
           " style='position:absolute;right:0;bottom:0;width:300px;height:450px'></canvas><script>"
           "window.presented = 0; window.uploadMs = 0; let made = false;"
           "const v = document.createElement('video'); v.muted = true; v.playsInline = true;" +
           std::string(rewound ? "const again = () => { v.currentTime = 0; v.play(); }; v.addEventListener('ended', again);"
                                 "for (const e of ['waiting', 'stalled']) v.addEventListener(e, () => {"
                                 "  if (!v.paused && v.duration - v.currentTime <= 0.15) again(); });"
                               : "v.loop = true;") +
           "v.src = '" +
           clip +
           "';"
           "const gl = document.getElementById('c').getContext('webgl', {alpha: true, premultipliedAlpha: true});"
           "const shader = (type, text) => { const s = gl.createShader(type); gl.shaderSource(s, text);"
           "  gl.compileShader(s); return s; };"
           "const p = gl.createProgram();"
           "gl.attachShader(p, shader(gl.VERTEX_SHADER, 'attribute vec2 a; varying vec2 uv;"
           "  void main() { uv = vec2((a.x + 1.0) * 0.5, (1.0 - a.y) * 0.5); gl_Position = vec4(a, 0.0, 1.0); }'));"
           "gl.attachShader(p, shader(gl.FRAGMENT_SHADER, 'precision mediump float; uniform sampler2D t; varying vec2 uv;"
           "  void main() { vec3 c = texture2D(t, vec2(uv.x * 0.5, uv.y)).rgb;"
           "  float a = texture2D(t, vec2(0.5 + uv.x * 0.5, uv.y)).r; gl_FragColor = vec4(c * a, a); }'));"
           "gl.linkProgram(p); gl.useProgram(p);"
           "gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());"
           "gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1,-1, 1,-1, -1,1, 1,1]), gl.STATIC_DRAW);"
           "gl.enableVertexAttribArray(0); gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);"
           "gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());"
           "gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);"
           "gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);"
           "gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);"
           "gl.viewport(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight);"
           "const draw = async () => { const t = performance.now(); " +
           upload_statement(upload) +
           "  window.uploadMs += performance.now() - t;"
           "  gl.clear(gl.COLOR_BUFFER_BIT); gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);"
           "  window.presented += 1; " +
           std::string(counted ? "}; let seen = '';"
                                 "setInterval(() => { const now = v.getVideoPlaybackQuality().totalVideoFrames + ':' + v.currentTime;"
                                 "  if (v.readyState >= 2 && now !== seen) { seen = now; draw(); } }, 1000 / 15); v.play();"
                               : "v.requestVideoFrameCallback(draw); }; v.requestVideoFrameCallback(draw); v.play();") +
           "</script></body>";
}

// A transparent, undecorated window of the size, at the place, holding a
// view; `own_process`: the view gets a web context, and so a web process, of
// its own, for a benchmark that measures two pages side by side.
inline WebKitWebView* transparent_window(int x, int y, int width, int height, bool own_process = false) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_move(GTK_WINDOW(window), x, y);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
        gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    auto* view = WEBKIT_WEB_VIEW(own_process ? webkit_web_view_new_with_context(webkit_web_context_new())
                                             : webkit_web_view_new());
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
    webkit_settings_set_media_playback_requires_user_gesture(webkit_web_view_get_settings(view), FALSE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    return view;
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
