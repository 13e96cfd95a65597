#include "plugins/entries.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/record_json.h"
#include "base/read_file.h"
#include "base/utf8.h"

namespace tulv::plugins {
namespace {

using nlohmann::json;

// A configuration file larger than this is no configuration the player
// wrote; it is not read.
constexpr std::size_t kConfigFileLimit = 4 * 1024 * 1024;

bool is_name_char(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'_'; }

// Lower case as far as it can matter to a name: ASCII letters, and the two
// characters whose lower case holds an ASCII letter (the Kelvin sign is "k";
// the capital I with a dot is "i" and a combining dot).
void append_lower(std::u32string& out, char32_t c) {
    if (c >= U'A' && c <= U'Z') {
        out.push_back(c - U'A' + U'a');
    } else if (c == U'\u212A') {
        out.push_back(U'k');
    } else if (c == U'\u0130') {
        out.push_back(U'i');
        out.push_back(U'\u0307');
    } else {
        out.push_back(c);
    }
}

// The server map of a configuration object: its "mcpServers" object, the
// object as the one server "plugin" when it has a command, else itself.
json server_map(json top) {
    if (const auto servers = top.find("mcpServers"); servers != top.end() && servers->is_object())
        return std::move(*servers);
    if (json_io::member(top, "command")) return json::object({{"plugin", std::move(top)}});
    return top;
}

std::optional<Plugin> server_plugin(const json& server) {
    if (!server.is_object()) return std::nullopt;
    const auto command = server.find("command");
    if (command == server.end() || !command->is_string()) return std::nullopt;
    const auto trimmed = utf8::trim_white_space(command->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    Plugin plugin;
    plugin.command = std::string(trimmed);
    if (const auto args = server.find("args"); args != server.end() && args->is_array())
        for (const auto& arg : *args)
            if (arg.is_string()) plugin.args.push_back(arg.get<std::string>());
    if (const auto env = server.find("env"); env != server.end() && env->is_object())
        for (const auto& [key, value] : env->items())
            if (value.is_string()) plugin.env.emplace(key, value.get<std::string>());
    plugin.enabled = true;
    return plugin;
}

}  // namespace

Result<std::vector<Plugin>> parse_mcp_servers(std::string_view text) {
    // A pasted configuration may repeat a key; the later one counts, as in
    // the programs that write such files.
    auto top = record::read_json<nlohmann::json>(utf8::trim_white_space(text), record::RepeatedKeys::later_wins);
    if (!top || !top->is_object()) return fail(std::string(kJsonInvalid));
    const json map = server_map(std::move(*top));
    std::vector<Plugin> found;
    std::set<std::string> taken;
    // Objects keep their keys in byte order: the visit order.
    for (const auto& [key, server] : map.items()) {
        auto plugin = server_plugin(server);
        if (!plugin) continue;
        plugin->name = unique_plugin_name(plugin_slug(key), taken);
        taken.insert(plugin->name);
        found.push_back(std::move(*plugin));
    }
    if (found.empty()) return fail(std::string(kNoneFound));
    return found;
}

std::string plugin_slug(std::string_view text) {
    const auto trimmed = utf8::trim_white_space(text);
    std::u32string lower;
    for (std::size_t pos = 0; pos < trimmed.size();) append_lower(lower, utf8::decode(trimmed, pos));
    std::string name;
    for (const char32_t c : lower) name.push_back(is_name_char(c) ? static_cast<char>(c) : '-');
    const auto first = name.find_first_not_of('-');
    if (first == std::string::npos) return "plugin";
    name = name.substr(first, name.find_last_not_of('-') - first + 1);
    name.resize(std::min(name.size(), kNameLength));
    return name;
}

std::string unique_plugin_name(std::string_view base, const std::set<std::string>& taken) {
    if (!taken.contains(std::string(base))) return std::string(base);
    for (std::size_t n = 2;; ++n) {
        const std::string suffix = "-" + std::to_string(n);
        std::string candidate(utf8::take_scalars(base, kNameLength - suffix.size()));
        candidate += suffix;
        if (!taken.contains(candidate)) return candidate;
    }
}

std::optional<std::filesystem::path> claude_desktop_config_path(
    const std::function<std::optional<std::string>(std::string_view)>& variable) {
    std::filesystem::path config;
    // A relative value is to be ignored, as the folder rules of the desktop
    // say; then the home folder's default counts.
    if (auto xdg = variable("XDG_CONFIG_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
        config = *xdg;
    } else if (auto home = variable("HOME"); home && std::filesystem::path(*home).is_absolute()) {
        config = std::filesystem::path(*home) / ".config";
    } else {
        return std::nullopt;
    }
    return config / "Claude" / "claude_desktop_config.json";
}

Result<std::vector<Plugin>> read_claude_desktop_plugins(const std::optional<std::filesystem::path>& file) {
    if (!file) return fail(std::string(kNoneFound));
    auto text = read_file(*file, kConfigFileLimit);
    if (!text || !utf8::is_valid(*text)) return fail(std::string(kNoneFound));
    return parse_mcp_servers(*text);
}

}  // namespace tulv::plugins
