// What the session's own records say about installed applications: one
// desktop entry as the desktop would show it, the AppStream metadata of
// installed desktop applications, and the applications of a recent-files
// list. Reads only and cannot fail: whatever cannot be read gives nothing.
//
// Blocking (file reads): the blocking pool, as the installed-apps scan calls
// them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tulv::os {

// A desktop entry that is valid and shown on this desktop, with a name.
struct DesktopEntry {
    std::string name;
    // TryExec when given, else the program Exec runs, resolved through PATH
    // when bare; nothing when it is not found.
    std::optional<std::string> program;
};

// Nothing for a file that is not a small regular file, does not parse, is
// hidden here or has no name.
std::optional<DesktopEntry> load_desktop_entry(const std::filesystem::path& file);

// An installed desktop application as AppStream describes it.
struct AppStreamApp {
    std::string id;
    std::string name;
    // Empty when the metadata names none.
    std::string developer;
    // The desktop-file ids that launch it.
    std::vector<std::string> launched_by;
};

// The desktop applications of the system's pool plus the `metainfo` folders of
// the given data folders, each id once (the first met), with non-empty names.
std::vector<AppStreamApp> appstream_desktop_apps(const std::filesystem::path& data_home,
                                                 const std::vector<std::filesystem::path>& data_dirs);

// One application of a recent-files list, its entries summed.
struct RecentApp {
    std::string name;
    // The program of the first command met for it, resolved like a desktop
    // entry's.
    std::optional<std::string> program;
    std::uint64_t runs = 0;
    // Unix seconds of its latest entry; 0 when none has a time.
    std::int64_t last = 0;
};

// The applications of a `recently-used.xbel` file in their first-met order;
// nothing for a missing, oversized or unreadable file.
std::vector<RecentApp> recent_applications(const std::filesystem::path& file);

// The home folder as GLib finds it: HOME, else the account database.
std::filesystem::path home_folder();

}  // namespace tulv::os
