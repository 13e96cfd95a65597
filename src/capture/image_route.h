// The capture windows' and pins' pictures on the `stream` routes "/capture/"
// and "/pin/": GET only, the picture whole (no ranges) in the rendered-image
// layout, while its session is the current one or its pin still exists.
// Every refusal is a 404 with its text.
//
// `serve_capture_image` takes one lock of the
// capture state at a time, only to take a reference to the picture, and
// copies it into the answer after the lock is gone (blocking pool).
#pragma once

#include <cstdint>
#include <string_view>

#include "capture/image_path.h"
#include "shell/protocol_response.h"
#include "shell/stream_route.h"

namespace tulv::capture {

struct Capture;

inline constexpr std::string_view kImageReadOnly = "截图只支持读取。";
inline constexpr std::string_view kCaptureGone = "这张截图已经结束。";
inline constexpr std::string_view kPinGone = "这张贴图已经收起。";

// Whole pictures: one 16,384 × 8,192 output, or two 8K displays side by side.
inline constexpr shell::StreamCaps kImageCaps{std::uint64_t{536'870'920}, std::uint64_t{536'870'920}};

shell::ProtocolResponse serve_capture_image(Capture& capture, const shell::StreamRequest& request);

}  // namespace tulv::capture
