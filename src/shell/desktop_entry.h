// Registers the program as the handler of its own URL scheme the XDG way: a
// desktop entry with "MimeType=x-scheme-handler/<scheme>;" under
// $XDG_DATA_HOME/applications, and the entry made the default for that
// scheme in $XDG_CONFIG_HOME/mimeapps.list. Opening a deep link then starts
// the program with the link as its argument; a running instance receives it
// through single-instance forwarding. Blocking file work: call it off the
// main thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tulv::shell {

// The window class of every window (WM_CLASS's class part, which GDK makes
// from the program's name "tulv"): the entry's StartupWMClass, so that a
// dock or task switcher puts the windows under the entry.
inline constexpr std::string_view kWindowClass = "Tulv";

// The lines that describe the program in a menu, search and software
// centre, in English and Chinese. The Debian package's own entry carries the
// same lines (packaging/debian/tulv.desktop).
inline constexpr std::string_view kEntryDescription =
    "GenericName=Desktop Companion\n"
    "GenericName[zh_CN]=桌面伙伴\n"
    "Comment=A companion who lives on your desktop and talks with you\n"
    "Comment[zh_CN]=住在桌面上、陪你聊天的伙伴\n"
    "Keywords=companion;character;chat;voice;pet;\n"
    "Keywords[zh_CN]=陪伴;角色;聊天;语音;桌宠;\n";

// The entry's text; `executable` is quoted as the desktop-entry format asks,
// and named again by TryExec.
std::string desktop_entry_text(std::string_view product_name, const std::filesystem::path& executable,
                               std::string_view scheme);

// `mimeapps` with `mime` mapped to `desktop_id` in [Default Applications]
// (replacing an older mapping, adding the section when missing); every other
// line is kept.
std::string with_default_handler(std::string_view mimeapps, std::string_view mime, std::string_view desktop_id);

// `mimeapps` without the line that maps `mime` to `desktop_id` alone in
// [Default Applications]; a mapping the player pointed elsewhere, and every
// other line, stays.
std::string without_default_handler(std::string_view mimeapps, std::string_view mime, std::string_view desktop_id);

// Writes both files. mimeapps.list keeps its mode (a new one is 0644); one
// that exists but cannot be read is left untouched and the error says so.
Result<> register_url_scheme(const std::filesystem::path& data_home, const std::filesystem::path& config_home,
                             const std::filesystem::path& executable, std::string_view app_id,
                             std::string_view scheme);

// Takes the program's own default out of mimeapps.list again (its mode
// kept); true when it was there. An absent file has nothing to take.
Result<bool> unregister_url_scheme(const std::filesystem::path& config_home, std::string_view app_id,
                                   std::string_view scheme);

// Takes back what an earlier version, run from `executable` itself (the
// package's program, a release folder), wrote for it: the menu entry whose
// Exec names it and the link default leading there; only the per-user
// install writes them now. True when the entry was there. An entry that
// names another program (the per-user install's `current`), or that cannot
// be read, stays.
Result<bool> forget_url_scheme(const std::filesystem::path& data_home, const std::filesystem::path& config_home,
                               const std::filesystem::path& executable, std::string_view app_id,
                               std::string_view scheme);

// Where `register_url_scheme` writes the entry.
std::filesystem::path desktop_entry_path(const std::filesystem::path& data_home, std::string_view app_id);

// The sizes a program folder carries its icon in, `icons/<n>x<n>.png`, and
// the icon theme's folder for each: `<data_home>/icons/hicolor/<n>x<n>/apps`
// (48 is the one every theme must have).
inline constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256, 512};
std::vector<std::filesystem::path> icon_paths(const std::filesystem::path& data_home, std::string_view app_id);

// Copies each size from `program_folder/icons` into the theme folders as
// `<app_id>.png`, so that the entry's `Icon=<app_id>` finds it.
Result<> install_icons(const std::filesystem::path& data_home, const std::filesystem::path& program_folder,
                       std::string_view app_id);

// The AppStream description a program folder carries beside the program,
// `<app_id>.metainfo.xml`, and where a software centre reads a per-user
// one: `<data_home>/metainfo/`.
inline constexpr std::string_view kMetainfoSuffix = ".metainfo.xml";
std::filesystem::path metainfo_path(const std::filesystem::path& data_home, std::string_view app_id);
Result<> install_metainfo(const std::filesystem::path& data_home, const std::filesystem::path& program_folder,
                          std::string_view app_id);

}  // namespace tulv::shell
