#include "commands/spec.h"

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace tulv::commands {
Result<> check_window(const WindowRule& rule, std::string_view label) {
    switch (rule.kind) {
        case WindowRuleKind::any:
        case WindowRuleKind::own: return {};
        case WindowRuleKind::list:
        case WindowRuleKind::labels:
            if (window_guards::label_in_list(label, rule.labels)) return {};
            return fail(std::string(rule.refusal));
        case WindowRuleKind::app_windows:
            if (window_guards::is_app_window(label)) return {};
            return fail(std::string(rule.refusal));
    }
    return fail(std::string(window_guards::kWindowRefused));
}

const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name) {
    for (const auto& spec : table)
        if (spec.name == name) return &spec;
    return nullptr;
}

InvokeResult null_answer() { return nlohmann::json(nullptr); }


}  // namespace tulv::commands
