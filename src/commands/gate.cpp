#include "commands/gate.h"

namespace tulv::commands {

std::optional<std::string_view> gate_refusal(std::span<const CommandSpec> table, std::string_view command,
                                             const GateFacts* facts) {
    const bool updating = facts && facts->update_installing();
    if (updating) {
        const CommandSpec* spec = find_command(table, command);
        if (spec && spec->gate == Gate::update_list) return std::nullopt;
        return kUpdatingRefusal;
    }
    if (facts && facts->is_signed_in()) return std::nullopt;
    const CommandSpec* spec = find_command(table, command);
    if (spec && spec->gate != Gate::signed_in_only) return std::nullopt;
    return kSignInRefusal;
}

}  // namespace tulv::commands
