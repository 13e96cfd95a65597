#include "app/commands.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/state.h"
#include "commands/spec.h"

namespace tulv::app {
namespace {

using namespace commands;

Result<AppSnapshot> get_snapshot(const Call& call) { return read_state(call.app); }

// clang-format off
constexpr CommandSpec kRows[] = {
    in_place<&get_snapshot>(
        "get_snapshot", Gate::update_list, any_window()),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::app
