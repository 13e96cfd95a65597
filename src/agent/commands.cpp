#include "agent/commands.h"

#include <nlohmann/json.hpp>

#include "agent/beat.h"
#include "agent/computer_app.h"
#include "agent/context.h"
#include "core/core.h"
#include "base/runtime.h"
#include "commands/args.h"
#include "commands/reply.h"
#include "commands/spec.h"
#include "voice/permissions.h"

namespace tulv::agent {
namespace {

using namespace commands;
namespace w = window_guards;

nlohmann::json listed(const std::vector<Detected>& records) { return prewritten_json(write_detected_list(records)); }

// The stored result unless a new detection is asked for or none is stored
// yet; a new one is told to the gateway at once.
Task<Result<nlohmann::json>> computer_agents_command(commands::Call call, bool refresh) {
    auto& ctx = call.context<Context>();
    std::vector<Detected> stored;
    if (auto copy = ctx.computer.detected.lock()) stored = **copy;
    if (!refresh && !stored.empty()) co_return listed(stored);
    const auto found = co_await detect_computer_agents(computer_host(ctx));
    ctx.computer.wake_beat();
    co_return listed(found);
}

Task<Result<nlohmann::json>> computer_work_command(commands::Call call) {
    auto& ctx = call.context<Context>();
    const std::filesystem::path data_dir = ctx.core.data_dir;
    const std::string account = voice::consenting_account(ctx.core);
    auto read = [data_dir, account] { return voice::read_computer_consent(data_dir, account); };
    auto allowed = co_await blocking(ctx.runtime.blocking_executor(), std::move(read));
    if (!allowed) co_return fail(allowed.error());
    co_return *allowed;
}

// The signed-in account's own switch: another account's does not count.
// Switched off, the shell calls and the run that execute now end with what
// they started; the beat goes on telling the gateway the agents.
Task<Result<nlohmann::json>> set_computer_work_command(commands::Call call, bool on) {
    auto& ctx = call.context<Context>();
    const std::filesystem::path data_dir = ctx.core.data_dir;
    const std::string account = voice::consenting_account(ctx.core);
    auto record = [data_dir, account, on] { return voice::record_computer_consent(data_dir, account, on); };
    auto recorded = co_await blocking(ctx.runtime.blocking_executor(), std::move(record));
    if (!recorded) co_return fail(recorded.error());
    if (!on) ctx.computer.end_children();
    ctx.computer.wake_beat();
    co_return on;
}

// clang-format off
constexpr CommandSpec kRows[] = {
    as_task<&computer_agents_command, Arg<"refresh", bool>>(
        "computer_agents", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&computer_work_command>("computer_work", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&set_computer_work_command, Arg<"on", bool>>(
        "set_computer_work", Gate::signed_in_only, windows(w::kGameOnly)),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::agent
