#include "commands/spec.h"

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace tulv::commands {
namespace {

// Records are written by their own writers in field order and reach the
// window as written; a free JSON value would sort their keys.
InvokeResult parsed_answer(std::string text) { return prewritten_json(std::move(text)); }

}  // namespace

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

InvokeResult answer_json(const settings::player_settings::PlayerSettings& settings) {
    return parsed_answer(settings::player_settings::write_player_settings(settings));
}

InvokeResult answer_json(const app::AppSnapshot& snapshot) { return parsed_answer(app::serialize_app_snapshot(snapshot)); }

}  // namespace tulv::commands
