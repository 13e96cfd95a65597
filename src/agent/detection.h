// Which agents can carry out a gateway run here: the three coding-agent
// command-line tools (found on PATH, probed for their version and sign-in)
// and the built-in agent runtime (an installed component). The same lookup
// tells the run launch which program to start.
//
// The pure readers of the probes' output are apart from the probing, so that
// tables test them. `detect_agents` runs on the shared runtime; its file
// tests are short and run inline.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/programs.h"
#include "base/async.h"

namespace tulv::os {
class ChildSpawner;
}

namespace tulv::agent {

enum class AgentKind { tulv, claude, codex, qwen };
inline constexpr std::array<AgentKind, 4> kKindOrder{AgentKind::tulv, AgentKind::claude, AgentKind::codex,
                                                     AgentKind::qwen};

std::string_view agent_kind_name(AgentKind kind);
std::string_view agent_display_name(AgentKind kind);
std::optional<AgentKind> agent_kind_of(std::string_view name);

struct Detected {
    AgentKind kind = AgentKind::tulv;
    bool installed = false;
    std::optional<std::string> version;
    bool ready = false;
    bool operator==(const Detected&) const = default;
};

// {kind, installed, version, ready}, a free value for the gateway's beat.
nlohmann::json detected_json(const Detected& detected);
// The list as the windows get it: each record's fields in that order.
std::string write_detected_list(const std::vector<Detected>& records);

struct AgentCli {
    std::filesystem::path program;
    std::vector<std::string> leading_args;
    bool operator==(const AgentCli&) const = default;
};

// The first PATH folder with an executable `claude`, `codex` or `qwen`;
// for qwen also its own folder under $XDG_DATA_HOME (~/.local/share), after
// PATH. Never for tulv.
std::optional<AgentCli> locate_agent_cli(AgentKind kind, const Environment& env);

// The first white-space separated word of a version output that begins with
// an ASCII digit, unchanged.
std::optional<std::string> version_word(std::string_view output);
// Claude Code's "auth status": one JSON value whose `loggedIn` is true.
bool claude_logged_in(std::string_view output);
// Qwen Code's settings text: `security.auth.selectedType` a non-empty text,
// or, when it is no JSON, the quoted key anywhere.
bool qwen_settings_signed_in(std::string_view text);

inline constexpr auto kProbeLimit = std::chrono::seconds(15);

struct DetectHost {
    os::ChildSpawner& spawner;
    Environment env;
    // The version of the installed agent runtime, none without one.
    std::optional<std::string> runtime_version;
    std::chrono::steady_clock::duration probe_limit = kProbeLimit;
};

// The four records, in the kind order.
Task<std::vector<Detected>> detect_agents(DetectHost host);

}  // namespace tulv::agent
