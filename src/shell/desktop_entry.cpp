#include "shell/desktop_entry.h"

#include <sys/stat.h>

#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/identity.h"
#include "base/atomic_write.h"
#include "base/read_file.h"
#include "os/desktop_value.h"

namespace tulv::shell {
namespace {

// Exec quoting: the argument in double quotes with ", `, $ and \ escaped by
// a backslash, then the whole value escaped once more as a string value
// (a backslash doubled), and % doubled as a field-code escape.
std::string quote_exec_argument(std::string_view arg) {
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\') out += "\\\\";
        else if (c == '%') out += "%%";
        else out += c;
    }
    return out;
}

// Other programs read and write mimeapps.list too.
constexpr unsigned kSharedFileMode = 0644;

std::optional<unsigned> current_mode(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<unsigned>(info.st_mode & 07777);
}

std::string cannot_read_mimeapps(const std::filesystem::path& path, std::string_view error) {
    return "无法读取 " + path.string() + "（" + std::string(error) + "），为免丢失其中的设置，没有改写它。";
}

}  // namespace

std::string desktop_entry_text(std::string_view product_name, const std::filesystem::path& executable,
                               std::string_view scheme) {
    std::string text = "[Desktop Entry]\nType=Application\nName=";
    text += product_name;
    text += "\nName[zh_CN]=";
    text += product_name;
    text += "\n";
    text += kEntryDescription;
    text += "Exec=" + quote_exec_argument(executable.string()) + " %u\n";
    // Skipped by the menu once the program is gone, even where its entry stays.
    text += "TryExec=" + os::desktop_string_value(executable.string()) + "\n";
    text += "Icon=" + std::string(identity::kAppIdentifier) + "\nTerminal=false\nCategories=Utility;\n";
    text += "MimeType=x-scheme-handler/" + std::string(scheme) + ";\n";
    text += "StartupWMClass=" + std::string(kWindowClass) + "\n";
    return text;
}

std::string with_default_handler(std::string_view mimeapps, std::string_view mime, std::string_view desktop_id) {
    constexpr std::string_view kSection = "[Default Applications]";
    std::vector<std::string> lines;
    std::istringstream in{std::string(mimeapps)};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string mapping = std::string(mime) + "=" + std::string(desktop_id) + ";";
    bool in_section = false, placed = false;
    std::vector<std::string> out;
    for (const auto& line : lines) {
        if (line.starts_with('[')) {
            if (in_section && !placed) {
                out.push_back(mapping);
                placed = true;
            }
            in_section = line == kSection;
        } else if (in_section) {
            auto eq = line.find('=');
            if (eq != std::string::npos && std::string_view(line).substr(0, eq) == mime) {
                if (!placed) out.push_back(mapping);
                placed = true;
                continue;
            }
        }
        out.push_back(line);
    }
    if (in_section && !placed) {
        out.push_back(mapping);
        placed = true;
    }
    if (!placed) {
        if (!out.empty() && !out.back().empty()) out.emplace_back();
        out.emplace_back(kSection);
        out.push_back(mapping);
    }
    std::string text;
    for (const auto& line : out) text += line + "\n";
    return text;
}

std::string without_default_handler(std::string_view mimeapps, std::string_view mime, std::string_view desktop_id) {
    const std::string mapping = std::string(mime) + "=" + std::string(desktop_id) + ";";
    std::istringstream in{std::string(mimeapps)};
    std::string text;
    bool in_section = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with('[')) in_section = line == "[Default Applications]";
        if (in_section && line == mapping) continue;
        text += line + "\n";
    }
    return text;
}

Result<> register_url_scheme(const std::filesystem::path& data_home, const std::filesystem::path& config_home,
                             const std::filesystem::path& executable, std::string_view app_id,
                             std::string_view scheme) {
    std::error_code ec;
    auto applications = data_home / "applications";
    std::filesystem::create_directories(applications, ec);
    if (ec) return fail("无法创建桌面项目录：" + ec.message());
    std::string desktop_id = std::string(app_id) + ".desktop";
    TRY(atomic_write_file(desktop_entry_path(data_home, app_id), desktop_entry_text(identity::kProductName, executable, scheme)));
    std::filesystem::create_directories(config_home, ec);
    if (ec) return fail("无法创建配置目录：" + ec.message());
    const auto mimeapps = config_home / "mimeapps.list";
    const std::string mime = "x-scheme-handler/" + std::string(scheme);
    // The file holds the user's choices for every program: one that exists
    // but cannot be read is left as it is, never replaced by our one line.
    const auto current = read_file_if_present(mimeapps);
    if (!current) return fail(cannot_read_mimeapps(mimeapps, current.error()));
    const auto text = with_default_handler(current->value_or(""), mime, desktop_id);
    return atomic_write_file(mimeapps, text, current_mode(mimeapps).value_or(kSharedFileMode));
}

Result<bool> unregister_url_scheme(const std::filesystem::path& config_home, std::string_view app_id,
                                   std::string_view scheme) {
    const auto mimeapps = config_home / "mimeapps.list";
    const auto current = read_file_if_present(mimeapps);
    if (!current) return fail(cannot_read_mimeapps(mimeapps, current.error()));
    if (!*current) return false;
    const std::string mime = "x-scheme-handler/" + std::string(scheme);
    const auto text = without_default_handler(**current, mime, std::string(app_id) + ".desktop");
    if (text == **current) return false;
    TRY(atomic_write_file(mimeapps, text, current_mode(mimeapps).value_or(kSharedFileMode)));
    return true;
}

Result<bool> forget_url_scheme(const std::filesystem::path& data_home, const std::filesystem::path& config_home,
                               const std::filesystem::path& executable, std::string_view app_id,
                               std::string_view scheme) {
    const auto entry = desktop_entry_path(data_home, app_id);
    const auto text = read_file_if_present(entry);
    // Unreadable: whose it is cannot be told, so it stays.
    if (!text || !*text) return false;
    const std::string exec = "\nExec=" + quote_exec_argument(executable.string()) + " %u\n";
    if (("\n" + **text).find(exec) == std::string::npos) return false;
    std::error_code ec;
    std::filesystem::remove(entry, ec);
    if (ec) return fail("无法删除 " + entry.string() + "：" + ec.message());
    TRY(unregister_url_scheme(config_home, app_id, scheme));
    return true;
}

std::filesystem::path desktop_entry_path(const std::filesystem::path& data_home, std::string_view app_id) {
    return data_home / "applications" / (std::string(app_id) + ".desktop");
}

std::vector<std::filesystem::path> icon_paths(const std::filesystem::path& data_home, std::string_view app_id) {
    std::vector<std::filesystem::path> paths;
    for (const int size : kIconSizes) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        paths.push_back(data_home / "icons/hicolor" / folder / "apps" / (std::string(app_id) + ".png"));
    }
    return paths;
}

Result<> install_icons(const std::filesystem::path& data_home, const std::filesystem::path& program_folder,
                       std::string_view app_id) {
    const auto targets = icon_paths(data_home, app_id);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const std::string size = std::to_string(kIconSizes[i]);
        const auto bytes = read_file(program_folder / "icons" / (size + "x" + size + ".png"));
        if (!bytes) return fail("无法读取图标：" + bytes.error());
        std::error_code ec;
        std::filesystem::create_directories(targets[i].parent_path(), ec);
        if (ec) return fail("无法创建图标目录：" + ec.message());
        TRY(atomic_write_file(targets[i], *bytes, kSharedFileMode));
    }
    return {};
}

std::filesystem::path metainfo_path(const std::filesystem::path& data_home, std::string_view app_id) {
    return data_home / "metainfo" / (std::string(app_id) + std::string(kMetainfoSuffix));
}

Result<> install_metainfo(const std::filesystem::path& data_home, const std::filesystem::path& program_folder,
                          std::string_view app_id) {
    const std::string name = std::string(app_id) + std::string(kMetainfoSuffix);
    const auto bytes = read_file(program_folder / name);
    if (!bytes) return fail("无法读取软件介绍：" + bytes.error());
    const auto target = metainfo_path(data_home, app_id);
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return fail("无法创建软件介绍目录：" + ec.message());
    return atomic_write_file(target, *bytes, kSharedFileMode);
}

}  // namespace tulv::shell
