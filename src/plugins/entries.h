// Plug-in definitions brought in from MCP server configuration JSON: text
// the player pastes, or the configuration file of another desktop
// application. A configuration is either an object with a server map under
// "mcpServers", a single server object (it has "command"), or a server map
// itself; each server gives one plug-in, named from its key. Nothing here
// stores or checks entries against the stored list: the commands do that.
// Pure but for the file read; any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "settings/player_settings.h"

namespace tulv::plugins {

using settings::player_settings::Plugin;

inline constexpr std::size_t kNameLength = 40;

// The codes the plug-in page words for the player.
inline constexpr std::string_view kJsonInvalid = "json_invalid";
inline constexpr std::string_view kNoneFound = "none_found";

// The plug-ins of a configuration text, servers in ascending byte order of
// their keys, every one enabled. Errors: kJsonInvalid (not JSON, or not an
// object), kNoneFound (no server with a usable command).
Result<std::vector<Plugin>> parse_mcp_servers(std::string_view text);

// A plug-in name made from any text: lower case, every character other than
// a-z, 0-9 and "_" as "-", no "-" at either end, at most 40 characters;
// "plugin" when nothing is left.
std::string plugin_slug(std::string_view text);

// `base`, or the first free of base-2, base-3, ..., each cut to 40 characters.
std::string unique_plugin_name(std::string_view base, const std::set<std::string>& taken);

// Where the desktop application whose MCP servers the player may import
// keeps its configuration: under $XDG_CONFIG_HOME, else ~/.config. None
// when neither is known. `variable` reads the environment.
std::optional<std::filesystem::path> claude_desktop_config_path(
    const std::function<std::optional<std::string>(std::string_view)>& variable);

// The plug-ins of that file (blocking); kNoneFound when it is missing,
// unreadable or not UTF-8.
Result<std::vector<Plugin>> read_claude_desktop_plugins(const std::optional<std::filesystem::path>& file);

}  // namespace tulv::plugins
