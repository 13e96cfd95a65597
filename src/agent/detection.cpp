#include "agent/detection.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/record_json.h"
#include "base/read_file.h"
#include "base/use_nothrow.h"
#include "base/utf8.h"
#include "os/child_process.h"

namespace tulv::agent {
namespace {

using namespace asio::experimental::awaitable_operators;
constexpr std::size_t kProbeOutputLimit = 1'048'576;
constexpr std::size_t kSettingsLimit = 4 * 1'048'576;

struct ProbeResult {
    bool succeeded = false;
    std::string stdout_text;
};

Task<std::optional<ProbeResult>> probe_to_end(std::shared_ptr<os::Child> child) {
    auto finished = co_await os::run_to_end(*child, "", kProbeOutputLimit);
    if (!finished) co_return std::nullopt;
    co_return ProbeResult{finished->status.success(), utf8::lossy(finished->out)};
}

// Starts the tool once; none when it cannot start, fails or runs too long.
Task<std::optional<ProbeResult>> run_cli_probe(const DetectHost& host, AgentCli cli, std::vector<std::string> args) {
    os::ChildOptions options;
    options.program = cli.program;
    options.args = cli.leading_args;
    options.args.insert(options.args.end(), args.begin(), args.end());
    auto spawned = host.spawner.spawn(options);
    if (!spawned) co_return std::nullopt;
    std::shared_ptr<os::Child> child = std::move(*spawned);
    asio::steady_timer timer(co_await asio::this_coro::executor, host.probe_limit);
    auto probe = probe_to_end(child);
    auto raced = co_await (std::move(probe) || timer.async_wait(use_nothrow));
    if (raced.index() == 1) {
        child->kill();
        co_return std::nullopt;
    }
    co_return std::get<0>(std::move(raced));
}

Task<bool> cli_ready(const DetectHost& host, AgentKind kind, AgentCli cli) {
    if (kind == AgentKind::claude) {
        std::vector<std::string> args{"auth", "status"};
        auto probe = co_await run_cli_probe(host, std::move(cli), std::move(args));
        co_return probe && claude_logged_in(probe->stdout_text);
    }
    if (kind == AgentKind::codex) {
        std::vector<std::string> args{"login", "status"};
        auto probe = co_await run_cli_probe(host, std::move(cli), std::move(args));
        co_return probe && probe->succeeded;
    }
    if (auto key = host.env.get("OPENAI_API_KEY"); key && !key->empty()) co_return true;
    const auto home = host.env.home();
    if (!home) co_return false;
    auto text = read_file(*home / ".qwen" / "settings.json", kSettingsLimit);
    co_return text && utf8::is_valid(*text) && qwen_settings_signed_in(*text);
}

Task<std::optional<std::string>> cli_version(const DetectHost& host, AgentCli cli) {
    std::vector<std::string> args{"--version"};
    auto probe = co_await run_cli_probe(host, std::move(cli), std::move(args));
    if (!probe) co_return std::nullopt;
    co_return version_word(probe->stdout_text);
}

Task<Detected> detect_cli(const DetectHost& host, AgentKind kind) {
    Detected record{kind, false, std::nullopt, false};
    const auto cli = locate_agent_cli(kind, host.env);
    if (!cli) co_return record;
    record.installed = true;
    auto version = cli_version(host, *cli);
    auto ready = cli_ready(host, kind, *cli);
    auto [v, r] = co_await (std::move(version) && std::move(ready));
    record.version = std::move(v);
    record.ready = r;
    co_return record;
}

// What `claude auth status` prints; anything but a true "loggedIn" is signed
// out.
struct ClaudeStatus {
    bool logged_in = false;
};
BOOST_DESCRIBE_STRUCT(ClaudeStatus, (), (logged_in))
constexpr record::Rules json_rules(const ClaudeStatus*) {
    return {.naming = record::Naming::camel_case,
            .absent = record::Absent::keeps_default,
            .fields = {{{.member = "logged_in", .lenient = true}}}};
}

// The part of Qwen Code's settings file that names how it signs in; a level
// of another type reads as empty.
struct QwenAuth {
    std::string selected_type;
};
BOOST_DESCRIBE_STRUCT(QwenAuth, (), (selected_type))
constexpr record::Rules json_rules(const QwenAuth*) {
    return {.naming = record::Naming::camel_case,
            .absent = record::Absent::keeps_default,
            .fields = {{{.member = "selected_type", .lenient = true}}}};
}

struct QwenSecurity {
    QwenAuth auth;
};
BOOST_DESCRIBE_STRUCT(QwenSecurity, (), (auth))
constexpr record::Rules json_rules(const QwenSecurity*) {
    return {.absent = record::Absent::keeps_default, .fields = {{{.member = "auth", .lenient = true}}}};
}

struct QwenSettings {
    QwenSecurity security;
};
BOOST_DESCRIBE_STRUCT(QwenSettings, (), (security))
constexpr record::Rules json_rules(const QwenSettings*) {
    return {.absent = record::Absent::keeps_default, .fields = {{{.member = "security", .lenient = true}}}};
}

}  // namespace

BOOST_DESCRIBE_ENUM(AgentKind, tulv, claude, codex, qwen)
BOOST_DESCRIBE_STRUCT(Detected, (), (kind, installed, version, ready))

std::string_view agent_kind_name(AgentKind kind) {
    switch (kind) {
        case AgentKind::claude: return "claude";
        case AgentKind::codex: return "codex";
        case AgentKind::qwen: return "qwen";
        case AgentKind::tulv: break;
    }
    return "tulv";
}

std::string_view agent_display_name(AgentKind kind) {
    switch (kind) {
        case AgentKind::claude: return "Claude Code";
        case AgentKind::codex: return "Codex";
        case AgentKind::qwen: return "Qwen Code";
        case AgentKind::tulv: break;
    }
    return "Tulv";
}

std::optional<AgentKind> agent_kind_of(std::string_view name) {
    for (const auto kind : kKindOrder)
        if (agent_kind_name(kind) == name) return kind;
    return std::nullopt;
}

nlohmann::json detected_json(const Detected& detected) {
    return nlohmann::json{{"kind", std::string(agent_kind_name(detected.kind))},
                          {"installed", detected.installed},
                          {"version", detected.version ? nlohmann::json(*detected.version) : nlohmann::json()},
                          {"ready", detected.ready}};
}

std::string write_detected_list(const std::vector<Detected>& records) { return record::write_json(records); }

std::optional<AgentCli> locate_agent_cli(AgentKind kind, const Environment& env) {
    if (kind == AgentKind::tulv) return std::nullopt;
    auto folders = path_folders(env.get("PATH").value_or(""));
    if (kind == AgentKind::qwen) {
        const auto data_home = env.get("XDG_DATA_HOME");
        if (data_home && data_home->starts_with('/')) {
            folders.push_back(std::filesystem::path(*data_home) / "qwen-code" / "bin");
        } else if (const auto home = env.home(); home && home->is_absolute()) {
            folders.push_back(*home / ".local" / "share" / "qwen-code" / "bin");
        }
    }
    auto program = find_program(folders, agent_kind_name(kind));
    if (!program) return std::nullopt;
    return AgentCli{std::move(*program), {}};
}

std::optional<std::string> version_word(std::string_view output) {
    std::size_t pos = 0;
    while (pos < output.size()) {
        std::size_t start = pos;
        while (start < output.size()) {
            std::size_t next = start;
            if (!utf8::is_white_space(utf8::decode(output, next))) break;
            start = next;
        }
        std::size_t end = start;
        while (end < output.size()) {
            std::size_t next = end;
            if (utf8::is_white_space(utf8::decode(output, next))) break;
            end = next;
        }
        if (end > start && ascii::is_digit(output[start])) return std::string(output.substr(start, end - start));
        pos = end;
    }
    return std::nullopt;
}

bool claude_logged_in(std::string_view output) {
    const auto status = record::read_json<ClaudeStatus>(output, record::RepeatedKeys::later_wins);
    return status && status->logged_in;
}

bool qwen_settings_signed_in(std::string_view text) {
    // Text that is no JSON at all (the tool's own file may hold comments)
    // is searched for the key; JSON of another shape says nobody signed in.
    const auto value = record::read_json<nlohmann::json>(text, record::RepeatedKeys::later_wins);
    if (!value) return text.find("\"selectedType\"") != std::string_view::npos;
    const auto settings = record::read_value<QwenSettings>(*value);
    return settings && !settings->security.auth.selected_type.empty();
}

Task<std::vector<Detected>> detect_agents(DetectHost host) {
    std::vector<Detected> records;
    for (const auto kind : kKindOrder) {
        if (kind == AgentKind::tulv) {
            auto version = host.runtime_version;
            records.push_back({kind, version.has_value(), std::move(version), true});
            continue;
        }
        records.push_back(co_await detect_cli(host, kind));
    }
    co_return records;
}

}  // namespace tulv::agent
