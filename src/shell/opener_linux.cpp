#include "shell/opener_linux.h"

#include <gio/gio.h>

#include <nlohmann/json.hpp>
#include <string>

#include "base/threads.h"
#include "log/logger.h"
#include "os/file_reveal_linux.h"
#include "shell/image_outputs_linux.h"

namespace tulv::shell {

Result<> LinuxOpener::open_external(std::string_view url) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error)) {
        std::string text = error ? error->message : "unknown";
        g_clear_error(&error);
        return fail("无法打开链接：" + text);
    }
    return {};
}

Result<> LinuxOpener::open_file(std::string_view path) { return image_outputs::open_file(path); }

Result<> LinuxOpener::reveal_file(std::string_view path) {
    threads::assert_main_thread("revealing a file");
    return os::file_reveal::reveal_file(path, [](Result<> settled) {
        if (!settled)
            log::log_process_event(log::LogLevel::warn, "file_reveal_failed",
                                   nlohmann::json{{"error", settled.error()}});
    });
}

}  // namespace tulv::shell
