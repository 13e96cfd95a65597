#include "app/install_command.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/command_link.h"
#include "base/identity.h"
#include "components/program_install.h"
#include "os/autostart_linux.h"
#include "os/credential_store_linux.h"
#include "os/xdg_base.h"
#include "settings/data_root.h"
#include "shell/config.h"
#include "shell/desktop_entry.h"

namespace tulv::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoUserFolders = "无法定位用户目录。";
constexpr std::string_view kGiveReleaseFolder = "给出发布文件夹：tulv --install <文件夹>";

struct UserFolders {
    fs::path data_home;
    fs::path config_home;
    fs::path autostart;
    fs::path command_link;
};

Result<UserFolders> user_folders() {
    const auto home = os::environment_value("HOME");
    const auto data_home = os::xdg_base_folder(os::environment_value("XDG_DATA_HOME"), home, ".local/share");
    const auto config_home = os::xdg_base_folder(os::environment_value("XDG_CONFIG_HOME"), home, ".config");
    const auto autostart = os::autostart_folder(os::environment_value("XDG_CONFIG_HOME"), home);
    if (!data_home || !config_home || !autostart) return fail(std::string(kNoUserFolders));
    // The base directory convention asks an absolute home, as above.
    return UserFolders{*data_home, *config_home, *autostart, command_link_path(*home)};
}

void say(const std::string& line) { std::fputs((line + "\n").c_str(), stdout); }

int refuse(std::string_view what, const std::string& error) {
    std::fputs((std::string(what) + error + "\n").c_str(), stderr);
    return kInstallFailedStatus;
}

// The folder holding release.json: the one given (or the document itself),
// else the one above the running program's folder, as an unpacked release
// lays them out. A folder without the document is answered with what to
// give, rather than the file system's bare "No such file or directory".
Result<fs::path> release_folder(const std::vector<std::string>& arguments) {
    std::error_code ec;
    if (arguments.size() > 2) {
        const fs::path given = fs::absolute(arguments[2]);
        const fs::path folder = fs::is_directory(given, ec) ? given : given.parent_path();
        if (!fs::exists(folder / components::kReleaseDocumentFile, ec))
            return fail("这里没有发布文件 " + (folder / components::kReleaseDocumentFile).string() + "。" +
                        std::string(kGiveReleaseFolder));
        return folder;
    }
    const auto executable = os::running_executable();
    if (!executable) return fail(std::string(settings::kNoProgramFolder));
    const fs::path beside = executable->parent_path().parent_path();
    if (!fs::exists(beside / components::kReleaseDocumentFile, ec)) return fail(std::string(kGiveReleaseFolder));
    return beside;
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
    const fs::path version_folder = layout.program_dir / layout.running_version;
    TRY(shell::install_icons(folders.data_home, version_folder, identity::kAppIdentifier));
    TRY(shell::install_metainfo(folders.data_home, version_folder, identity::kAppIdentifier));
    say("应用菜单里的 Tulv：" + shell::desktop_entry_path(folders.data_home, identity::kAppIdentifier).string());
    if (TRY(place_command_link(folders.command_link, program))) {
        say("命令 tulv：" + folders.command_link.string());
        if (!on_search_path(folders.command_link.parent_path(), os::environment_value("PATH").value_or("")))
            say(folders.command_link.parent_path().string() + " 还不在 PATH 里：重新登录后才能直接运行 tulv。");
    } else {
        say(folders.command_link.string() + " 已经是别的文件，没有改动它。");
    }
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

// The folders the install made (the icon theme's, the metainfo's), when
// nothing else is in them (another program's files keep theirs).
void remove_empty_folders(const fs::path& data_home, const std::vector<fs::path>& files) {
    for (const auto& file : files) {
        std::error_code ec;
        for (fs::path folder = file.parent_path(); folder != data_home && fs::remove(folder, ec); folder = folder.parent_path()) {
        }
    }
}

// Every secret the program stored in the keyring, before any file goes: a
// store that cannot be reached stops the purge with nothing removed, so
// that running it again where the keyring answers (the desktop session)
// finishes it.
Result<std::vector<std::string>> remove_secrets() {
    os::SecretServiceStore store{std::string(identity::kAppIdentifier)};
    auto removed = store.remove_all();
    if (!removed) return fail("无法删除钥匙串里 Tulv 保存的密钥（" + removed.error() + "），没有删除任何文件。");
    return removed;
}

Result<> uninstall(bool purge) {
    const auto folders = TRY(user_folders());
    const fs::path root = folders.data_home / identity::kAppIdentifier;
    if (purge)
        for (const auto& label : TRY(remove_secrets())) say("已删除钥匙串里的 " + label);
    const fs::path program = components::ProgramLayout{root / "program", {}}.current_program();
    const bool link_removed = TRY(remove_command_link(folders.command_link, program));
    auto removed = TRY(components::remove_program_folders(root, purge));
    if (link_removed) removed.paths.push_back(folders.command_link);
    std::vector<fs::path> entries = shell::icon_paths(folders.data_home, identity::kAppIdentifier);
    entries.push_back(shell::metainfo_path(folders.data_home, identity::kAppIdentifier));
    const std::vector<fs::path> shared_files = entries;
    entries.push_back(shell::desktop_entry_path(folders.data_home, identity::kAppIdentifier));
    entries.push_back(os::XdgAutostart(folders.autostart, {}).entry_path());
    for (const auto& entry : entries) {
        std::error_code ec;
        if (fs::remove(entry, ec)) removed.paths.push_back(entry);
        if (ec) return fail("无法删除 " + entry.string() + "：" + ec.message());
    }
    remove_empty_folders(folders.data_home, shared_files);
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
