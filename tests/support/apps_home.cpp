#include "apps_home.h"

#include <fmt/format.h>

#include <ctime>

#include "account/oauth_result_page.h"
#include "test_helpers.h"

namespace tulv::testing {
namespace {

namespace fs = std::filesystem;

// Attribute values are written in double quotes: the page escape serves.
std::string xml_escaped(std::string_view text) { return account::oauth_result_page::html_escape(text); }

std::string iso_time(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace

AppsHome::AppsHome(const fs::path& root)
    : home(root / "home"),
      data_home(home / ".local" / "share"),
      system_data(root / "system"),
      config_home(home / ".config"),
      bin(root / "bin"),
      desktop_folder(home / "Schreibtisch") {
    for (const auto& dir : {data_home / "applications", system_data / "applications", config_home, bin, desktop_folder})
        fs::create_directories(dir);
    // A desktop folder under another name than ~/Desktop, as localised
    // desktops have it.
    write_file(config_home / "user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
}

desktop::ScanPlaces AppsHome::places() const { return {home, data_home, {system_data}, config_home}; }

fs::path AppsHome::program(const std::string& name) const {
    const fs::path path = bin / name;
    write_file(path, "#!/bin/sh\n");
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
    return path;
}

void AppsHome::entry(const fs::path& folder, const std::string& file, const std::string& lines) const {
    fs::create_directories(folder);
    write_file(folder / file, "[Desktop Entry]\nType=Application\n" + lines);
}

void AppsHome::metainfo(const fs::path& data_dir, const std::string& id, const std::string& name,
                        const std::string& developer, const std::string& desktop_id) const {
    fs::create_directories(data_dir / "metainfo");
    write_file(data_dir / "metainfo" / (id + ".metainfo.xml"),
               fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<component type="desktop-application">
  <id>{}</id>
  <metadata_license>CC0-1.0</metadata_license>
  <name>{}</name>
  <summary>A program of the fixture</summary>
  <developer_name>{}</developer_name>
  <launchable type="desktop-id">{}</launchable>
</component>
)",
                           xml_escaped(id), xml_escaped(name), xml_escaped(developer), xml_escaped(desktop_id)));
}

void AppsHome::recent(const std::vector<RecentUse>& uses) const {
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks" xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
)";
    for (const auto& use : uses) {
        const std::string at = iso_time(use.stamp);
        xml += fmt::format(R"(  <bookmark href="{0}" added="{1}" modified="{1}" visited="{1}">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="application/octet-stream"/>
        <bookmark:applications>
          <bookmark:application name="{2}" exec="{3}" modified="{1}" count="{4}"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
)",
                           xml_escaped(use.uri), at, xml_escaped(use.application), xml_escaped(use.exec), use.count);
    }
    xml += "</xbel>\n";
    write_file(data_home / "recently-used.xbel", xml);
}

fs::path AppsHome::steam() const {
    const fs::path root = home / ".steam" / "steam";
    fs::create_directories(root / "steamapps");
    return root;
}

void AppsHome::steam_libraries(const std::vector<fs::path>& roots) const {
    std::string text = "\"libraryfolders\"\n{\n";
    for (std::size_t i = 0; i < roots.size(); ++i)
        text += fmt::format("\t\"{}\"\n\t{{\n\t\t\"path\"\t\t\"{}\"\n\t}}\n", i, roots[i].string());
    write_file(steam() / "steamapps" / "libraryfolders.vdf", text + "}\n");
}

void AppsHome::steam_manifest(const fs::path& library, const std::string& app_id, const std::string& name) const {
    fs::create_directories(library / "steamapps");
    write_file(library / "steamapps" / ("appmanifest_" + app_id + ".acf"),
               fmt::format("\"AppState\"\n{{\n\t\"appid\"\t\t\"{}\"\n\t\"name\"\t\t\"{}\"\n\t\"StateFlags\"\t\t\"4\"\n}}\n",
                           app_id, name));
}

void AppsHome::steam_played(const std::string& account, const std::vector<SteamPlay>& apps) const {
    std::string rows;
    for (const auto& app : apps)
        rows += fmt::format("\t\t\t\t\t\"{}\"\n\t\t\t\t\t{{\n\t\t\t\t\t\t\"Playtime\"\t\t\"{}\"\n"
                            "\t\t\t\t\t\t\"LastPlayed\"\t\t\"{}\"\n\t\t\t\t\t}}\n",
                            app.app_id, app.minutes, app.last_played);
    const fs::path folder = steam() / "userdata" / account / "config";
    fs::create_directories(folder);
    write_file(folder / "localconfig.vdf",
               "\"UserLocalConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n"
               "\t\t\t\t\"apps\"\n\t\t\t\t{\n" +
                   rows + "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n");
}

}  // namespace tulv::testing
