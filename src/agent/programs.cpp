#include "agent/programs.h"

#include <unistd.h>

#include <algorithm>
#include <array>

#include "agent/detection.h"
#include "base/utf8.h"

extern char** environ;

namespace tulv::agent {
namespace {

std::string_view entry_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }
std::string_view entry_value(std::string_view entry) { return entry.substr(entry.find('=') + 1); }

// Full case mapping is not needed for the test: the parts are ASCII, and no
// other letter upper-cases to an ASCII one but "ı" (to I) and "ſ" (to S),
// which are mapped here so that "ſecret" counts as a secret.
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

// An entry with a name and an "=".
bool well_formed(std::string_view entry) {
    return !entry.empty() && entry.front() != '=' && entry.find('=') != std::string_view::npos;
}

bool gateway_name(std::string_view name) {
    constexpr std::array<std::string_view, 10> names{"PATH", "HOME", "USER",   "LOGNAME", "SHELL",
                                                     "LANG", "TZ",   "TERM", "TMPDIR",  "DISPLAY"};
    return std::find(names.begin(), names.end(), name) != names.end() || (name.starts_with("LC_") && name.size() > 3);
}

// PATH with only its absolute folders: a relative one means the current
// folder, where a planted program would run.
std::string absolute_path_entry(std::string_view entry) {
    std::string path;
    for (const auto& folder : path_folders(entry_value(entry))) path += (path.empty() ? "" : ":") + folder.string();
    return "PATH=" + path;
}

std::vector<std::string> finish(std::vector<std::string> entries) {
    for (auto& entry : entries)
        if (entry_name(entry) == "PATH") entry = absolute_path_entry(entry);
    return entries;
}

std::vector<std::string_view> tool_sign_in_names(AgentKind kind) {
    switch (kind) {
        case AgentKind::claude: return {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN"};
        case AgentKind::codex: return {"OPENAI_API_KEY", "CODEX_API_KEY"};
        case AgentKind::qwen: return {"OPENAI_API_KEY", "DASHSCOPE_API_KEY"};
        case AgentKind::tulv: return {};
    }
    return {};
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

std::optional<std::filesystem::path> resolve_program(const Environment& env, std::string_view command) {
    if (command.find('/') == std::string_view::npos) return find_program(path_folders(env.get("PATH").value_or("")), command);
    const std::filesystem::path path(command);
    if (!path.is_absolute() || !path.has_filename()) return std::nullopt;
    return find_program({path.parent_path()}, path.filename().string());
}

bool secret_name(std::string_view name) {
    const std::string upper = upper_name(name);
    constexpr std::array<std::string_view, 7> parts{"PASS", "PWD", "TOKEN", "SECRET", "KEY", "AUTH", "CRED"};
    for (const auto part : parts)
        if (upper.find(part) != std::string::npos) return true;
    // PAT as a word of the name: GITHUB_PAT, PAT_GITLAB, never PATH.
    for (std::size_t at = upper.find("PAT"); at != std::string::npos; at = upper.find("PAT", at + 1)) {
        const bool starts = at == 0 || upper[at - 1] == '_';
        const bool ends = at + 3 == upper.size() || upper[at + 3] == '_';
        if (starts && ends) return true;
    }
    return false;
}

bool value_with_password(std::string_view value) {
    // "user:password@host": an "@" whose part since the last "/" or blank
    // holds a ":" with something on either side.
    for (std::size_t at = value.find('@'); at != std::string_view::npos; at = value.find('@', at + 1)) {
        const auto start = value.find_last_of("/ \t", at);
        const std::string_view user_info = value.substr(start == std::string_view::npos ? 0 : start + 1,
                                                        at - (start == std::string_view::npos ? 0 : start + 1));
        const auto colon = user_info.find(':');
        if (colon != std::string_view::npos && colon > 0 && colon + 1 < user_info.size()) return true;
    }
    return false;
}

std::vector<std::string> gateway_env(const std::vector<std::string>& entries) {
    std::vector<std::string> kept;
    for (const auto& entry : entries)
        if (well_formed(entry) && gateway_name(entry_name(entry))) kept.push_back(entry);
    return finish(std::move(kept));
}

std::vector<std::string> shared_env(const std::vector<std::string>& entries,
                                    const std::vector<std::pair<std::string, std::string>>& own) {
    const auto owned = [&own](std::string_view name) {
        return std::any_of(own.begin(), own.end(), [name](const auto& entry) { return entry.first == name; });
    };
    std::vector<std::string> kept;
    for (const auto& entry : entries)
        if (well_formed(entry) && !secret_name(entry_name(entry)) && !value_with_password(entry_value(entry)) &&
            !owned(entry_name(entry)))
            kept.push_back(entry);
    for (const auto& [name, value] : own) kept.push_back(name + "=" + value);
    return finish(std::move(kept));
}

std::vector<std::string> tool_env(const std::vector<std::string>& entries, AgentKind kind) {
    const auto names = tool_sign_in_names(kind);
    std::vector<std::pair<std::string, std::string>> own;
    for (const auto& entry : entries) {
        if (!well_formed(entry)) continue;
        const auto name = entry_name(entry);
        if (std::find(names.begin(), names.end(), name) == names.end()) continue;
        // The last entry of a name is the one a program reads.
        std::erase_if(own, [name](const auto& pair) { return pair.first == name; });
        own.emplace_back(std::string(name), std::string(entry_value(entry)));
    }
    return shared_env(entries, own);
}

}  // namespace tulv::agent
