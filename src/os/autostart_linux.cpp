#include "os/autostart_linux.h"

#include <unistd.h>

#include <cerrno>

#include "base/identity.h"
#include "base/atomic_write.h"
#include "base/utf8.h"
#include "os/desktop_value.h"
#include "os/xdg_base.h"

namespace tulv::os {
namespace {

namespace fs = std::filesystem;

// One argument of an Exec line, double-quoted. Inside the quotes the Exec
// rules escape `"`, backquote, `$` and `\`; after that the string-value rules
// escape `\` again and spell line breaks and tabs; `%` would start a field
// code and is doubled.
Result<std::string> quoted_exec_argument(std::string_view argument) {
    if (!utf8::is_valid(argument)) return fail("not UTF-8");
    std::string out = "\"";
    for (const char c : argument) {
        switch (c) {
            case '"':
            case '`':
            case '$': out += "\\\\"; out += c; break;
            case '\\': out += "\\\\\\\\"; break;
            case '%': out += "%%"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return fail("control character");
                out += c;
        }
    }
    out += '"';
    return out;
}

}  // namespace

XdgAutostart::XdgAutostart(std::optional<fs::path> folder, ExecutablePath executable)
    : m_folder(std::move(folder)), m_executable(std::move(executable)) {}

fs::path XdgAutostart::entry_path() const {
    return m_folder.value_or(fs::path()) / (std::string(identity::kAppIdentifier) + ".desktop");
}

Result<> XdgAutostart::apply_launch_at_startup(bool enable) {
    // The program's path is settled first, also for disabling, so that both
    // directions fail alike when it cannot be known.
    const auto executable = m_executable();
    if (!executable || executable->empty()) return fail(std::string(kNoProgramPath));

    if (!m_folder) return fail(std::string(kCannotOpenAutostart));
    std::error_code ec;
    fs::create_directories(*m_folder, ec);
    if (ec || !fs::is_directory(*m_folder, ec)) return fail(std::string(kCannotOpenAutostart));

    const fs::path entry = entry_path();
    if (enable) {
        const auto text = autostart_entry(*executable);
        if (!text || !atomic_write_file(entry, *text)) return fail(std::string(kCannotEnableAutostart));
        return {};
    }
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT) return fail(std::string(kCannotDisableAutostart));
    return {};
}

std::optional<fs::path> autostart_folder(const std::optional<std::string>& xdg_config_home,
                                         const std::optional<std::string>& home) {
    const auto config = xdg_base_folder(xdg_config_home, home, ".config");
    if (!config) return std::nullopt;
    return *config / "autostart";
}

Result<std::string> autostart_entry(const fs::path& executable) {
    const std::string exec = TRY(quoted_exec_argument(executable.string()));
    std::string out = "[Desktop Entry]\n";
    out += "Type=Application\n";
    out += "Name=" + std::string(identity::kProductName) + "\n";
    out += "Exec=" + exec + "\n";
    // A desktop skips an entry whose program is gone (a package removed, an
    // install deleted by hand) instead of failing at every login.
    out += "TryExec=" + desktop_string_value(executable.string()) + "\n";
    out += "Terminal=false\n";
    out += "X-GNOME-Autostart-enabled=true\n";
    return out;
}

std::unique_ptr<XdgAutostart> create_xdg_autostart(XdgAutostart::ExecutablePath executable) {
    return std::make_unique<XdgAutostart>(
        autostart_folder(environment_value("XDG_CONFIG_HOME"), environment_value("HOME")), std::move(executable));
}

}  // namespace tulv::os
