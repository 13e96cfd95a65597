#include "commands/table.h"

#include <fmt/format.h>

#include <unordered_map>

#include "commands/spec.h"

namespace tulv::commands {
namespace {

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
