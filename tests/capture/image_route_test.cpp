// The capture and pin pictures on their stream routes: the path reader and
// the answers for the current session and the living pins.
#include "capture/image_route.h"

#include <gtest/gtest.h>

#include "capture/capture.h"

namespace tulv::capture {
namespace {

std::string show(const Result<ImagePath>& r) {
    if (!r) return "error " + r.error();
    if (const auto* shot = std::get_if<CaptureImagePath>(&*r))
        return "capture " + std::to_string(shot->session) + " " + std::to_string(shot->screen);
    return "pin " + std::to_string(std::get<PinImagePath>(*r).id);
}

std::string header_of(const shell::ProtocolResponse& answer, std::string_view name) {
    for (const auto& h : answer.headers)
        if (h.name == name) return h.value;
    return "(none)";
}

TEST(CaptureImagePath, ReadsTheTwoShapesOnly) {
    const std::string bad_capture = "error 截图地址无效。";
    const std::string bad_pin = "error 贴图地址无效。";
    struct Case {
        std::string path;
        std::string want;
    };
    const Case cases[] = {
        {"/capture/7/0", "capture 7 0"},
        {"/capture/+7/00", "capture 7 0"},
        {"/capture/18446744073709551615/1", "capture 18446744073709551615 1"},
        {"/capture/18446744073709551616/1", bad_capture},
        {"/capture/7/0/", bad_capture},
        {"/capture/7", bad_capture},
        {"/capture/7/x", bad_capture},
        {"/capture/7/%30", bad_capture},
        {"/capture//0", bad_capture},
        {"/pin/3", "pin 3"},
        {"//pin/3", "pin 3"},
        {"/pin/3/", bad_capture},
        {"/pin/abc", bad_pin},
        {"/pin/-3", bad_pin},
        {"/pin", bad_capture},
        {"/", bad_capture},
        {"/other/1", bad_capture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(show(read_image_path(c.path)), c.want);
    }
}

TEST(CaptureImageRoute, ServesTheCurrentSessionAndLivingPins) {
    Capture capture;
    const auto picture = std::make_shared<const std::string>("\x01\0\0\0\x01\0\0\0rgb\xff", 12);
    CaptureSession session;
    session.id = 7;
    session.screens.push_back({picture, 0, 0, 1, 1, 0, 0, 1, 1});
    **capture.session.lock() = std::move(session);
    Pin pin;
    pin.id = 9;
    pin.image = std::make_shared<const std::string>("pinned");
    (**capture.pins.lock()).push_back(std::move(pin));

    struct Case {
        std::string method;
        std::string path;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"GET", "/capture/7/0", 200, *picture},
        {"GET", "/capture/7/1", 404, "这张截图已经结束。"},
        {"GET", "/capture/6/0", 404, "这张截图已经结束。"},
        {"GET", "/pin/9", 200, "pinned"},
        {"GET", "/pin/10", 404, "这张贴图已经收起。"},
        {"HEAD", "/capture/7/0", 404, "截图只支持读取。"},
        {"POST", "/pin/9", 404, "截图只支持读取。"},
        {"GET", "/capture/7", 404, "截图地址无效。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        const auto answer = serve_capture_image(capture, {c.method, c.path, std::nullopt});
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        // The app's own origin, never every origin.
        EXPECT_EQ(header_of(answer, "Access-Control-Allow-Origin"), "tulv://localhost");
        EXPECT_EQ(header_of(answer, "Cache-Control"), "no-store");
        if (c.status == 200) {
            EXPECT_EQ(header_of(answer, "Content-Type"), "application/octet-stream");
        }
    }

    // The session ended: its pictures answer no more, the pin still does.
    (**capture.session.lock()).reset();
    EXPECT_EQ(serve_capture_image(capture, {"GET", "/capture/7/0", std::nullopt}).body, "这张截图已经结束。");
    EXPECT_EQ(serve_capture_image(capture, {"GET", "/pin/9", std::nullopt}).status, 200);
}

}  // namespace
}  // namespace tulv::capture
