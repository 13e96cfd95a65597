#include "characters/entrance_commands.h"

#include <nlohmann/json.hpp>

#include "base/record_json.h"
#include "characters/context.h"
#include "characters/entrance_state.h"
#include "characters/entrance.h"
#include "commands/call.h"
#include "commands/reply.h"
#include "log/logger.h"
#include "shell/window_input.h"
#include "shell/windows.h"

namespace tulv::characters::entrance {
namespace {

using nlohmann::json;

struct StageBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};
BOOST_DESCRIBE_STRUCT(StageBox, (), (x, y, width, height))

// What the entrance page reads of its run, in the order it is written.
struct StageView {
    std::uint64_t id = 0;
    std::string source;
    std::optional<std::string> bond;
    double width = 0;
    double height = 0;
    StageBox her;
    double foot = 0;
    std::string name;
    std::string description;
    std::optional<std::string> picture;
    double volume = 0;
    std::string skip;
};
BOOST_DESCRIBE_STRUCT(StageView, (), (id, source, bond, width, height, her, foot, name, description, picture, volume, skip))

// Runs `read` on the record under its lock when the caller is the running
// entrance's own window; the lock is released before the answer returns.
template <class F>
auto on_own_entrance(const commands::Call& call, F&& read) -> Result<std::invoke_result_t<F, EntranceRun&>> {
    auto current = call.context<characters::Context>().entrance.current().lock();
    if (!current) return fail(std::string(kEntranceBroken));
    if (!**current || entrance_label((**current)->id) != call.label) return fail(std::string(kEntranceOver));
    return read(***current);
}

}  // namespace

std::string stage_text(const EntranceRun& run) {
    return record::write_json(StageView{.id = run.id,
                                        .source = std::string(source_text(run.source)),
                                        .bond = run.bond,
                                        .width = run.width,
                                        .height = run.height,
                                        .her = {run.her.x, run.her.y, run.her.width, run.her.height},
                                        .foot = run.foot,
                                        .name = run.name,
                                        .description = run.description,
                                        .picture = run.picture,
                                        .volume = run.volume,
                                        .skip = run.skip});
}

Result<json> entrance_stage(const commands::Call& call) {
    auto text = TRY(on_own_entrance(call, [](EntranceRun& run) { return stage_text(run); }));
    return commands::prewritten_json(std::move(text));
}

Result<> entrance_ready(const commands::Call& call) {
    auto& ctx = call.context<characters::Context>();
    TRY(on_own_entrance(call, [](EntranceRun& run) { return run.ready = true; }));
    TRY(ctx.shell.windows.show(call.label));
    TRY(ctx.shell.input.set_ignore_cursor_events(call.label, false));
    TRY(ctx.shell.windows.focus(call.label));
    emit_entrance_cue(ctx, "hide");
    return {};
}

Result<> entrance_reveal(const commands::Call& call) {
    TRY(on_own_entrance(call, [](EntranceRun&) { return true; }));
    emit_entrance_cue(call.context<characters::Context>(), "reveal");
    return {};
}

Result<> entrance_folded(const commands::Call& call) {
    auto& ctx = call.context<characters::Context>();
    const bool claim_done = TRY(on_own_entrance(call, [](EntranceRun& run) {
        run.folded = true;
        return std::holds_alternative<ClaimDone>(run.claim);
    }));
    ctx.entrance.set_holding(false);
    if (claim_done) {
        end_entrance(ctx);
        return {};
    }
    // The folded page lets clicks through to the desktop while it waits.
    return ctx.shell.input.set_ignore_cursor_events(call.label, true);
}

Result<> entrance_close(const commands::Call& call) {
    TRY(on_own_entrance(call, [](EntranceRun&) { return true; }));
    end_entrance(call.context<characters::Context>());
    return {};
}

// The pet-only checks of these two are the command table's.
Result<> entrance_held(const commands::Call& call) {
    auto& ctx = call.context<characters::Context>();
    log_entrance(ctx, log::LogLevel::info, "hold_confirmed", json::object());
    ctx.entrance.held().notify_all();
    return {};
}

Result<> entrance_claim(const commands::Call& call, std::string id) {
    auto& ctx = call.context<characters::Context>();
    const auto target = current_entrance_claim(ctx.entrance, id);
    if (!target || !target->line) return {};
    TRY(emit_to_window(ctx, target->label, "entrance-claim", json{{"line", *target->line}}.dump()));
    log_entrance(ctx, log::LogLevel::info, "claim_played", json{{"line", *target->line}});
    return {};
}

void forward_said_line(characters::Context& ctx, std::string_view line_id) {
    const auto target = current_entrance_claim(ctx.entrance, line_id);
    if (!target) return;
    if (auto sent = emit_to_window(ctx, target->label, "entrance-done", "{}"); !sent) {
        log_entrance(ctx, log::LogLevel::warn, "entrance_done_failed", json{{"error", sent.error()}});
        end_entrance(ctx);
    }
}

}  // namespace tulv::characters::entrance
