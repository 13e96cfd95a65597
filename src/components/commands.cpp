#include "components/commands.h"

#include <array>
#include <nlohmann/json.hpp>

#include "components/context.h"
#include "base/runtime.h"
#include "commands/args.h"
#include "commands/reply.h"
#include "commands/spec.h"
#include "components/components.h"
#include "components/install.h"
#include "components/update_flow.h"
#include "base/record_json.h"

namespace tulv::components {

Result<ComponentKind> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                                    std::type_identity<ComponentKind>) {
    static constexpr std::array<std::string_view, 2> kNames = {"voice", "vuravirode"};
    return kComponentKinds[TRY(commands::read_variant_name(p, command, key, kNames))];
}

ComponentProgress component_status(Context& ctx, ComponentKind kind) {
    if (auto stored = ctx.components.state().stored_progress(kind)) return std::move(*stored);
    if (installed_component_dir(ctx, kind)) return {kind, Stage::ready, 100, std::nullopt};
    return {kind, Stage::idle, 0, std::nullopt};
}

namespace {

using namespace commands;
namespace w = window_guards;

Task<Result<>> install_component_command(Call call, ComponentKind kind) {
    auto installed = co_await ensure_component(call.context<Context>(), kind);
    if (!installed) co_return fail(std::move(installed).error());
    co_return Result<>{};
}

Task<Result<nlohmann::json>> component_status_command(Call call, ComponentKind kind) {
    auto& ctx = call.context<Context>();
    auto status = [&ctx, kind] { return component_status(ctx, kind); };
    const auto progress = co_await blocking(ctx.runtime.blocking_executor(), status);
    co_return prewritten_json(progress_json(progress));
}

// The last progress the update window was told; null before any.
Result<nlohmann::json> update_view(const Call& call) {
    auto progress = call.context<Context>().components.update().progress.lock();
    if (!progress) return fail(std::string(kCannotReadUpdate));
    if (!**progress) return nlohmann::json(nullptr);
    return prewritten_json(record::write_json(***progress));
}

// Answers at once; the window follows the attempt through its events.
Result<> update_retry(const Call& call) {
    spawn_update_retry(call.context<Context>());
    return {};
}

// The staged version that waits for a restart, or null.
Result<nlohmann::json> update_ready(const Call& call) {
    auto& state = call.context<Context>().components.update();
    if (!state.ready.load()) return nlohmann::json(nullptr);
    auto version = state.installed_version.lock();
    if (!version) return fail(std::string(kCannotReadUpdate));
    if (!**version) return nlohmann::json(nullptr);
    return nlohmann::json(***version);
}

// A task: the restart writes the relaunch file, which must not stop the
// main thread.
Task<Result<>> update_now(Call call) {
    auto& ctx = call.context<Context>();
    if (!ctx.components.update().ready.load()) co_return fail(std::string(kNothingStaged));
    co_await relaunch_for_update(ctx, "nav");
    co_return Result<>{};
}

// clang-format off
constexpr CommandSpec kRows[] = {
    as_task<&install_component_command, Arg<"kind", ComponentKind>>(
        "install_component", Gate::signed_in_only, windows(w::kGameChat)),
    as_task<&component_status_command, Arg<"kind", ComponentKind>>(
        "component_status", Gate::signed_in_only, any_window()),
    in_place<&update_view>(
        "update_view", Gate::update_list, windows(w::kUpdateOnly)),
    in_place<&update_retry>(
        "update_retry", Gate::update_list, windows(w::kUpdateOnly)),
    in_place<&update_ready>(
        "update_ready", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&update_now>(
        "update_now", Gate::signed_in_only, windows(w::kGameOnly)),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::components
