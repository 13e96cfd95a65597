#include "capture/windows.h"

namespace tulv::capture {
namespace {

Result<> with_prefix(Result<> outcome, std::string_view prefix) {
    if (!outcome) return fail(std::string(prefix) + outcome.error());
    return {};
}

}  // namespace

shell::WindowOptions frameless_window(std::string label, std::string url, std::uint32_t width, std::uint32_t height) {
    shell::WindowOptions o;
    o.label = std::move(label);
    o.url = std::move(url);
    o.title = "Tulv";
    o.size = {double(width), double(height)};
    o.decorations = false;
    o.always_on_top = true;
    o.skip_taskbar = true;
    o.visible = false;
    o.autoplay = true;
    o.background = shell::Rgba{0, 0, 0, 255};
    // Canvases only: drawn on the processor, no GL surfaces per window.
    o.compositing = shell::Compositing::painted;
    return o;
}

Result<> open_placed_window(shell::Windows& windows, shell::WindowGeometry& geometry,
                            const shell::WindowOptions& options, shell::PhysicalPosition at,
                            std::string_view create_failed, std::string_view place_failed) {
    TRY(with_prefix(windows.create_window(options), create_failed));
    const shell::PhysicalSize size{int(options.size.width), int(options.size.height)};
    TRY(with_prefix(geometry.set_position(options.label, at), place_failed));
    TRY(with_prefix(geometry.set_size(options.label, size), place_failed));
    return with_prefix(geometry.set_position(options.label, at), place_failed);
}

}  // namespace tulv::capture
