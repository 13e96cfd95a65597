#include "commands/table.h"

#include <fmt/format.h>

#include <unordered_map>

#include "account/commands.h"
#include "agent/commands.h"
#include "app/commands.h"
#include "characters/commands.h"
#include "commands/spec.h"
#include "components/commands.h"
#include "conversation/commands.h"
#include "desktop/commands.h"
#include "diagnostics/commands.h"
#include "capture/commands.h"
#include "film/commands.h"
#include "friends/commands.h"
#include "drops/commands.h"
#include "game/commands.h"
#include "log/commands.h"
#include "onboarding/commands.h"
#include "pet/commands.h"
#include "plugins/commands.h"
#include "settings/commands.h"
#include "voice/commands.h"

namespace tulv::commands {
namespace {

// Every subsystem that owns commands, in the table's order.
constexpr CommandOwner kOwners[] = {
    {"src/account", &account::command_rows},
    {"src/settings", &settings::command_rows},
    {"src/app", &app::command_rows},
    {"src/log", &log::command_rows},
    {"src/conversation", &conversation::command_rows},
    {"src/diagnostics", &diagnostics::command_rows},
    {"src/characters", &characters::command_rows},
    {"src/pet", &pet::command_rows},
    {"src/game", &game::command_rows},
    {"src/onboarding", &onboarding::command_rows},
    {"src/components", &components::command_rows},
    {"src/desktop", &desktop::command_rows},
    {"src/voice", &voice::command_rows},
    {"src/film", &film::command_rows},
    {"src/capture", &capture::command_rows},
    {"src/drops", &drops::command_rows},
    {"src/agent", &agent::command_rows},
    {"src/plugins", &plugins::command_rows},
    {"src/friends", &friends::command_rows},
};

std::string_view gate_text(Gate gate) {
    switch (gate) {
        case Gate::signed_in_only: return "signed in only";
        case Gate::sign_in_list: return "before sign-in too";
        case Gate::update_list: return "during an update too";
    }
    return "";
}

std::string window_text(const WindowRule& rule) {
    std::string labels;
    for (const auto label : rule.labels) labels += (labels.empty() ? "" : ", ") + std::string(label);
    switch (rule.kind) {
        case WindowRuleKind::any: return "any window";
        case WindowRuleKind::list:
        case WindowRuleKind::labels: return labels + ": " + std::string(rule.refusal);
        case WindowRuleKind::app_windows: return "app windows: " + std::string(rule.refusal);
        case WindowRuleKind::own: return "checked by the command";
    }
    return "";
}

}  // namespace

std::vector<CommandSpec> join_command_rows(std::span<const CommandOwner> owners) {
    std::vector<CommandSpec> table;
    for (const auto& owner : owners) {
        for (CommandSpec spec : owner.rows()) {
            spec.owner = owner.folder;
            table.push_back(spec);
        }
    }
    return table;
}

std::span<const CommandSpec> command_table() {
    // A task keeps a pointer to its row for as long as it runs, so the table
    // is built once and never moves.
    static const std::vector<CommandSpec> table = join_command_rows(kOwners);
    return table;
}

Result<> check_unique_names(std::span<const CommandSpec> table) {
    std::unordered_map<std::string_view, const CommandSpec*> first;
    for (const auto& spec : table) {
        const auto [seen, inserted] = first.emplace(spec.name, &spec);
        if (inserted) continue;
        const std::string_view earlier = seen->second->owner;
        std::string where;
        if (earlier == spec.owner && !earlier.empty())
            where = fmt::format(" (both in {})", earlier);
        else if (earlier != spec.owner)
            where = fmt::format(" ({} and {})", earlier, spec.owner);
        return fail(fmt::format("The command table lists {} twice{}.", spec.name, where));
    }
    return {};
}

std::string command_listing(std::span<const CommandSpec> table) {
    std::string out;
    for (const auto& spec : table) {
        std::string args;
        for (const auto& arg : spec.args)
            args += (args.empty() ? "" : "; ") + std::string(arg.key) + ": " + std::string(arg.type);
        out += std::string(spec.name) + " | " + (spec.runs == Runs::in_place ? "in place" : "task") + " | " +
               std::string(spec.owner) + " | " + std::string(gate_text(spec.gate)) +
               " | " + window_text(spec.window) + " | " + (args.empty() ? "none" : args) + "\n";
    }
    return out;
}

}  // namespace tulv::commands
