#include "capture/image_route.h"

#include "capture/capture.h"

namespace tulv::capture {
namespace {

shell::ProtocolResponse refuse(std::string_view text) { return shell::protocol_text_error(404, text); }

}  // namespace

shell::ProtocolResponse serve_capture_image(Capture& capture, const shell::StreamRequest& request) {
    if (request.method != "GET") return refuse(kImageReadOnly);
    const auto path = read_image_path(request.path);
    if (!path) return refuse(path.error());
    SharedImage image;
    if (const auto* shot = std::get_if<CaptureImagePath>(&*path)) {
        auto session = capture.session.lock();
        if (!session) return refuse(kStateBroken);
        const auto& open = **session;
        if (!open || open->id != shot->session || shot->screen >= open->screens.size()) return refuse(kCaptureGone);
        image = open->screens[static_cast<std::size_t>(shot->screen)].image;
    } else {
        const auto id = std::get<PinImagePath>(*path).id;
        auto pins = capture.pins.lock();
        if (!pins) return refuse(kPinsBroken);
        for (const auto& pin : **pins)
            if (pin.id == id) {
                image = pin.image;
                break;
            }
        if (!image) return refuse(kPinGone);
    }
    return shell::protocol_response(200, {{"Content-Type", "application/octet-stream"}}, *image);
}

}  // namespace tulv::capture
