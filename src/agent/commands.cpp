#include "agent/commands.h"

#include <nlohmann/json.hpp>

#include "agent/beat.h"
#include "agent/computer_app.h"
#include "app/app.h"
#include "commands/args.h"
#include "commands/spec.h"

namespace tulv::agent {
namespace {

using namespace commands;
namespace w = window_guards;

nlohmann::json listed(const std::vector<Detected>& records) {
    auto list = nlohmann::json::array();
    for (const auto& record : records) list.push_back(detected_json(record));
    return list;
}

// The stored result unless a new detection is asked for or none is stored
// yet; a new one is told to the gateway at once.
Task<Result<nlohmann::json>> computer_agents_command(commands::Call call, bool refresh) {
    std::vector<Detected> stored;
    if (auto copy = call.app.computer().detected.lock()) stored = **copy;
    if (!refresh && !stored.empty()) co_return listed(stored);
    const auto found = co_await detect_computer_agents(computer_host(call.app));
    call.app.computer().wake_beat();
    co_return listed(found);
}

// clang-format off
constexpr CommandSpec kRows[] = {
    as_task<&computer_agents_command, Arg<"refresh", bool>>(
        "computer_agents", Gate::signed_in_only, windows(w::kGameOnly)),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::agent
