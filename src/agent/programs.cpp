#include "agent/programs.h"

#include <unistd.h>

#include <algorithm>
#include <array>

#include "base/utf8.h"

extern char** environ;

namespace tulv::agent {
namespace {

std::string_view entry_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// Full case mapping is not needed for the test: the four parts are ASCII,
// and no other letter upper-cases to an ASCII one but "ı" (to I) and "ſ" (to
// S), which are mapped here so that "ſecret" counts as it would on Windows.
std::string upper_name(std::string_view name) {
    std::string out;
    for (std::size_t pos = 0; pos < name.size();) {
        const char32_t c = utf8::decode(name, pos);
        if (c >= 'a' && c <= 'z') {
            out += static_cast<char>(c - 'a' + 'A');
        } else if (c == U'\u0131') {
            out += 'I';
        } else if (c == U'\u017F') {
            out += 'S';
        } else {
            utf8::append(out, c);
        }
    }
    return out;
}

bool looks_secret(std::string_view name) {
    const std::string upper = upper_name(name);
    constexpr std::array<std::string_view, 4> parts{"KEY", "PASSWORD", "SECRET", "TOKEN"};
    for (const auto part : parts)
        if (upper.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

Environment Environment::current() {
    Environment env;
    for (char** e = environ; e && *e; ++e) env.entries.emplace_back(*e);
    return env;
}

std::optional<std::string> Environment::get(std::string_view name) const {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const std::string_view entry = *it;
        const auto eq = entry.find('=');
        if (eq != std::string_view::npos && entry.substr(0, eq) == name) return std::string(entry.substr(eq + 1));
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> Environment::home() const {
    auto home = get("HOME");
    if (!home || home->empty()) return std::nullopt;
    return std::filesystem::path(*home);
}

std::vector<std::filesystem::path> path_folders(std::string_view path) {
    std::vector<std::filesystem::path> folders;
    while (true) {
        const auto colon = path.find(':');
        const std::string_view piece = path.substr(0, colon);
        if (!piece.empty() && piece.front() == '/') folders.emplace_back(piece);
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    return folders;
}

std::optional<std::filesystem::path> find_program(const std::vector<std::filesystem::path>& folders,
                                                  std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    for (const auto& folder : folders) {
        const auto candidate = folder / name;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(candidate, ec)) continue;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> filter_child_env(const std::vector<std::string>& entries) {
    std::vector<std::string> kept;
    for (const auto& entry : entries)
        // An entry that begins with "=" names nothing a program reads by name.
        if (!entry.empty() && entry.front() != '=' && entry.find('=') != std::string::npos &&
            !looks_secret(entry_name(entry)))
            kept.push_back(entry);
    return kept;
}

std::vector<std::string> own_child_env(const std::vector<std::string>& entries,
                                       const std::vector<std::pair<std::string, std::string>>& own) {
    std::vector<std::string> out;
    const auto owned = [&own](std::string_view name) {
        return std::any_of(own.begin(), own.end(), [name](const auto& entry) { return entry.first == name; });
    };
    for (auto& entry : filter_child_env(entries))
        if (!owned(entry_name(entry))) out.push_back(std::move(entry));
    for (const auto& [name, value] : own) out.push_back(name + "=" + value);
    for (auto& entry : out) {
        if (entry_name(entry) != "PATH") continue;
        std::string path;
        for (const auto& folder : path_folders(std::string_view(entry).substr(5)))
            path += (path.empty() ? "" : ":") + folder.string();
        entry = "PATH=" + path;
    }
    return out;
}

std::optional<std::filesystem::path> resolve_program(const Environment& env, std::string_view command) {
    if (command.find('/') == std::string_view::npos) return find_program(path_folders(env.get("PATH").value_or("")), command);
    const std::filesystem::path path(command);
    if (!path.is_absolute() || !path.has_filename()) return std::nullopt;
    return find_program({path.parent_path()}, path.filename().string());
}

std::vector<std::string> gateway_command_env(const std::vector<std::string>& entries) {
    std::vector<std::string> kept;
    for (auto& entry : filter_child_env(entries)) {
        const auto name = entry_name(entry);
        if (name == "SSH_AUTH_SOCK" || name == "GPG_AGENT_INFO") continue;
        kept.push_back(std::move(entry));
    }
    return kept;
}

}  // namespace tulv::agent
