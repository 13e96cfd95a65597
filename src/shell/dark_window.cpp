#include "shell/dark_window.h"

namespace tulv::shell {

shell::WindowOptions build_dark_window(std::string label, std::string page) {
    shell::WindowOptions options;
    options.label = std::move(label);
    options.url = std::move(page);
    options.background = kDarkBackground;
    return options;
}

}  // namespace tulv::shell
