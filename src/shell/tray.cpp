#include "shell/tray.h"
#include "base/ascii.h"

#include <fmt/format.h>

#include "shell/tray_menu.h"

namespace tulv::shell {

Result<> check_tray_image(const TrayImage& image) {
    if (image.width == 0 || image.height == 0 || image.width > kMaxTrayImageSide ||
        image.height > kMaxTrayImageSide)
        return fail(fmt::format("托盘图标尺寸不正确：{} × {}。", image.width, image.height));
    if (image.rgba.size() != std::size_t(image.width) * image.height * 4)
        return fail("托盘图标的像素数据与尺寸不符。");
    return {};
}

Result<> check_tray_icon_options(const TrayIconOptions& options) {
    bool id_ok = !options.id.empty() && options.id.size() <= 64;
    for (char c : options.id)
        id_ok = id_ok && (ascii::is_alnum(c) || c == '-' || c == '_');
    if (!id_ok) return fail(fmt::format("托盘图标 id“{}”不正确。", options.id));
    TRY(check_tray_text(options.tooltip));
    if (options.image) TRY(check_tray_image(*options.image));
    return {};
}

}  // namespace tulv::shell
