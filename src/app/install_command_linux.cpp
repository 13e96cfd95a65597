#include "app/install_command.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/identity.h"
#include "components/program_install.h"
#include "os/autostart_linux.h"
#include "os/xdg_base.h"
#include "settings/data_root.h"
#include "shell/config.h"
#include "shell/desktop_entry.h"

namespace tulv::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoUserFolders = "无法定位用户目录。";

struct UserFolders {
    fs::path data_home;
    fs::path config_home;
    fs::path autostart;
};

Result<UserFolders> user_folders() {
    const auto home = os::environment_value("HOME");
    const auto data_home = os::xdg_base_folder(os::environment_value("XDG_DATA_HOME"), home, ".local/share");
    const auto config_home = os::xdg_base_folder(os::environment_value("XDG_CONFIG_HOME"), home, ".config");
    const auto autostart = os::autostart_folder(os::environment_value("XDG_CONFIG_HOME"), home);
    if (!data_home || !config_home || !autostart) return fail(std::string(kNoUserFolders));
    return UserFolders{*data_home, *config_home, *autostart};
}

void say(const std::string& line) { std::fputs((line + "\n").c_str(), stdout); }

int refuse(std::string_view what, const std::string& error) {
    std::fputs((std::string(what) + error + "\n").c_str(), stderr);
    return kInstallFailedStatus;
}

// The folder holding release.json: the one given (or the document itself),
// else the one above the running program's folder.
Result<fs::path> release_folder(const std::vector<std::string>& arguments) {
    if (arguments.size() > 2) {
        const fs::path given = fs::absolute(arguments[2]);
        std::error_code ec;
        return fs::is_directory(given, ec) ? given : given.parent_path();
    }
    const auto executable = os::running_executable();
    if (!executable) return fail(std::string(settings::kNoProgramFolder));
    return executable->parent_path().parent_path();
}

Result<> install(const std::vector<std::string>& arguments) {
    const auto folders = TRY(user_folders());
    const auto files = TRY(components::read_release_folder(TRY(release_folder(arguments))));
    const auto root = TRY(settings::resolve_data_root(settings::process_sources()));
    const auto layout = TRY(components::install_release(root, files, shell::config::updater_public_key()));
    const auto program = layout.current_program();
    say("已安装 Tulv " + layout.running_version + "：" + (layout.program_dir / layout.running_version).string());
    TRY(shell::register_url_scheme(folders.data_home, folders.config_home, program, identity::kAppIdentifier,
                                   shell::config::deep_link_scheme()));
    TRY(shell::install_icons(folders.data_home, layout.program_dir / layout.running_version, identity::kAppIdentifier));
    say("应用菜单里的 Tulv：" + shell::desktop_entry_path(folders.data_home, identity::kAppIdentifier).string());
    // Launch at login stays as the player set it; an entry made by an
    // earlier program now starts the installed one.
    os::XdgAutostart autostart(folders.autostart, [program] { return std::optional<fs::path>(program); });
    std::error_code ec;
    if (fs::exists(autostart.entry_path(), ec)) {
        TRY(autostart.apply_launch_at_startup(true));
        say("开机启动改为启动：" + program.string());
    }
    say("以后的新版本会自己更新。");
    return {};
}

// The icon theme's folders the install made, when nothing else is in them
// (another program's icons keep theirs).
void remove_empty_theme_folders(const fs::path& data_home) {
    for (const auto& icon : shell::icon_paths(data_home, identity::kAppIdentifier)) {
        std::error_code ec;
        for (fs::path folder = icon.parent_path(); folder != data_home && fs::remove(folder, ec); folder = folder.parent_path()) {
        }
    }
}

Result<> uninstall(bool purge) {
    const auto folders = TRY(user_folders());
    const fs::path root = folders.data_home / identity::kAppIdentifier;
    auto removed = TRY(components::remove_program_folders(root, purge));
    std::vector<fs::path> entries = shell::icon_paths(folders.data_home, identity::kAppIdentifier);
    entries.push_back(shell::desktop_entry_path(folders.data_home, identity::kAppIdentifier));
    entries.push_back(os::XdgAutostart(folders.autostart, {}).entry_path());
    for (const auto& entry : entries) {
        std::error_code ec;
        if (fs::remove(entry, ec)) removed.paths.push_back(entry);
        if (ec) return fail("无法删除 " + entry.string() + "：" + ec.message());
    }
    remove_empty_theme_folders(folders.data_home);
    // Links of the scheme go to nobody now, rather than to a missing entry.
    if (TRY(shell::unregister_url_scheme(folders.config_home, identity::kAppIdentifier, shell::config::deep_link_scheme())))
        removed.paths.push_back(folders.config_home / "mimeapps.list");
    for (const auto& path : removed.paths) say("已删除 " + path.string());
    if (removed.paths.empty()) say("没有找到装在这个用户下的 Tulv。");
    std::error_code ec;
    if (!purge && fs::exists(root, ec)) say("你的数据还在：" + root.string() + "（连同数据一起删除：tulv --uninstall --purge）");
    return {};
}

}  // namespace

std::optional<int> answer_install_request(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) return std::nullopt;
    if (arguments[1] == "--install" && arguments.size() <= 3) {
        if (auto installed = install(arguments); !installed) return refuse("安装失败：", installed.error());
        return 0;
    }
    if (arguments[1] == "--uninstall" && (arguments.size() == 2 || (arguments.size() == 3 && arguments[2] == "--purge"))) {
        if (auto removed = uninstall(arguments.size() == 3); !removed) return refuse("卸载失败：", removed.error());
        return 0;
    }
    return std::nullopt;
}

}  // namespace tulv::app
