#include "characters/entrance.h"

#include <algorithm>
#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "characters/context.h"
#include "core/core.h"
#include "shell/loop.h"
#include "shell/pages.h"
#include "shell/screen.h"
#include "shell/window_geometry.h"
#include "shell/windows.h"
#include "characters/entrance_state.h"
#include "shell/main_call.h"
#include "core/state.h"
#include "base/runtime.h"
#include "characters/catalog.h"
#include "characters/character_box.h"

namespace tulv::characters::entrance {
namespace {

using log::LogLevel;
using nlohmann::json;

constexpr std::string_view kPet = "pet";

json bond_field(const std::optional<std::string>& bond) { return bond ? json(*bond) : json(nullptr); }

// What the main thread needs to build the record: read in the task first.
struct Looked {
    catalog::Entry entry;
    double volume = 0;
};

// Steps that touch windows: the compositor, her box, the display, the
// record, the window and its place. Main thread. The new id on success.
Result<std::uint64_t> open_on_main(characters::Context& ctx, const Looked& looked, EntranceSource source,
                                   const std::optional<std::string>& bond) {
    if (!ctx.shell.screen.is_composited()) return fail(std::string(kNoCompositor));
    const auto labels = ctx.shell.windows.window_labels();
    if (std::ranges::find(labels, kPet) == labels.end()) return fail(std::string(characters::kNoPetWindow));
    const auto at = TRY(ctx.shell.geometry.outer_position(kPet));
    const auto size = TRY(ctx.shell.geometry.inner_size(kPet));
    const double scale = TRY(ctx.shell.geometry.scale_factor(kPet));
    const auto box = characters::character_box(at.x, at.y, size.width, size.height, scale);
    const auto monitors = ctx.shell.screen.monitors();
    const auto* display = entrance_display(monitors, box.x, box.y, box.width, box.height);
    if (!display) return fail(std::string(kNoDisplay));
    auto skip = settings::locale_store::player_text(ctx.core.catalogue.state, kSkipKey);
    if (!skip) return fail(std::string(kTextsNotReady));

    const auto stage = stage_geometry(*display, box.x, box.y, box.width, box.height);
    EntranceRun run;
    run.name = looked.entry.name;
    run.description = looked.entry.description;
    run.skip = std::move(*skip);
    run.picture = looked.entry.pictureUrl;
    run.id = ctx.entrance.next_id();
    run.width = stage.width;
    run.height = stage.height;
    run.her = stage.her;
    run.foot = stage.foot;
    run.volume = looked.volume;
    run.source = source;
    run.bond = bond;
    const std::uint64_t id = run.id;
    {
        // Stored before the window exists: the page's first command finds it.
        auto current = ctx.entrance.current().lock();
        if (!current) return fail(std::string(kEntranceBroken));
        **current = std::move(run);
    }
    const std::string label = entrance_label(id);
    shell::WindowOptions options;
    options.label = label;
    options.url = "index.html?view=entrance";
    options.title = "Tulv";
    options.size = {display->size.width / display->scale, display->size.height / display->scale};
    options.transparent = true;
    options.decorations = false;
    options.resizable = false;
    options.always_on_top = true;
    options.skip_taskbar = true;
    options.visible = false;
    options.background = shell::Rgba{0, 0, 0, 0};
    options.own_process = true;
    if (auto created = ctx.shell.windows.create_window(options); !created) return fail("无法建登场窗口：" + created.error());
    // Over the whole display. The size change can move the window: it is
    // placed once more after it.
    auto placed = ctx.shell.geometry.set_position(label, display->position);
    if (placed) placed = ctx.shell.geometry.set_size(label, display->size);
    if (placed) placed = ctx.shell.geometry.set_position(label, display->position);
    if (!placed) return fail("无法摆放登场窗口：" + placed.error());
    return id;
}

Task<Result<Looked>> look_up_character(characters::Context& ctx) {
    auto state = core::read_state(ctx.core);
    if (!state) co_return fail(state.error());
    if (!state->characterId) co_return fail(std::string(kNoCharacter));
    // Without a sound server the entrance is silent: the page's audio
    // context would probe every output the media framework knows on the page
    // thread that all windows share, and under load her frames stopped there
    // for 9 s to over a minute (the inspector's scripts with them).
    auto find = [data_dir = ctx.core.data_dir, id = *state->characterId, &entrance = ctx.entrance] {
        return std::pair{catalog::find_catalog_entry(data_dir, id), entrance.sound_output()};
    };
    auto [found, sound] = co_await blocking(ctx.runtime.blocking_executor(), std::move(find));
    if (!found) co_return fail(found.error());
    if (!sound && state->replyVolume > 0)
        log_entrance(ctx, LogLevel::info, "entrance_silent", json{{"reason", "no_sound_server"}});
    co_return Looked{std::move(*found), sound ? state->replyVolume / 100.0 : 0.0};
}

Task<Result<std::uint64_t>> open_entrance(characters::Context& ctx, EntranceSource source, std::optional<std::string> bond) {
    // The pet's show is a window operation: carried to the main thread.
    std::function<Result<>()> show = [&ctx] { return ctx.neighbours.set_overlay_visible(true); };
    auto shown = co_await shell::call_on_main(ctx.shell.loop, std::move(show));
    CO_TRY(shown);
    auto looked = co_await look_up_character(ctx);
    // Not CO_TRY: its value would be moved out of `looked`, which is used below.
    if (!looked) co_return fail(looked.error());
    Result<std::uint64_t> opened = fail(std::string());
    std::function<Result<>()> work = [&] {
        opened = open_on_main(ctx, *looked, source, bond);
        return Result<>{};
    };
    auto ran = co_await shell::call_on_main(ctx.shell.loop, std::move(work));
    CO_TRY(ran);
    co_return opened;
}

// The current entrance's id and whether its page is ready; none on a broken lock.
struct Progress {
    std::uint64_t id = 0;
    bool ready = false;
};
std::optional<Progress> current_progress(Entrance& entrance) {
    auto current = entrance.current().lock();
    if (!current || !**current) return std::nullopt;
    const auto& run = ***current;
    return Progress{run.id, run.ready};
}

bool is_current(Entrance& entrance, std::uint64_t id) {
    const auto now = current_progress(entrance);
    return now && now->id == id;
}

// Carries the end to the main thread when the entrance is still this one.
Task<void> end_on_main_if(characters::Context& ctx, std::uint64_t id) {
    std::function<void()> work = [&ctx, id] {
        if (is_current(ctx.entrance, id)) end_entrance(ctx);
    };
    co_await run_on_main(ctx.shell.loop, std::move(work));
}

Task<void> entrance_watchdog(characters::Context* ctx_ptr, std::uint64_t id) {
    characters::Context& ctx = *ctx_ptr;
    auto& entrance = ctx.entrance;
    co_await entrance.wait(nullptr, kReadyLimit);
    if (const auto now = current_progress(entrance); now && now->id == id && !now->ready) {
        log_entrance(ctx, LogLevel::error, "entrance_not_ready", json{{"id", id}});
        co_await end_on_main_if(ctx, id);
        co_return;
    }
    co_await entrance.wait(nullptr, kEntranceLimit - kReadyLimit);
    if (is_current(entrance, id)) {
        log_entrance(ctx, LogLevel::warn, "entrance_timed_out", json{{"id", id}});
        co_await end_on_main_if(ctx, id);
    }
}

void submit_arrival(characters::Context& ctx, EntranceSource source) {
    bool accepted = false;
    {
        auto acting = ctx.core.action.lock();
        const auto replies = ctx.reply_queue.hold_replies(true);
        accepted = replies->open_arrival_turn();
    }
    if (!accepted) {
        log_arrival_skipped(ctx, "busy");
        return;
    }
    log_entrance(ctx, LogLevel::info, "arrival_submitted", json{{"source", source_text(source)}});
}

}  // namespace

const shell::Monitor* entrance_display(std::span<const shell::Monitor> monitors, double box_x, double box_y,
                                        double box_width, double box_height) {
    return characters::nearest_monitor(monitors, box_x + box_width * 0.5, box_y + box_height * 0.5);
}

StageGeometry stage_geometry(const shell::Monitor& display, double box_x, double box_y, double box_width,
                             double box_height) {
    const double s = display.scale > 0 ? display.scale : 1.0;
    StageGeometry g;
    g.width = display.size.width / s;
    g.height = display.size.height / s;
    g.her = {(box_x - display.position.x) / s, (box_y - display.position.y) / s, box_width / s, box_height / s};
    g.foot = g.her.y + g.her.height;
    return g;
}

Task<void> hold_entrance(characters::Context* ctx_ptr) {
    characters::Context& ctx = *ctx_ptr;
    auto& entrance = ctx.entrance;
    {
        // An outreach whose checks found no entrance starts before this
        // hold or not at all.
        auto acting = ctx.core.action.lock();
        entrance.set_holding(true);
    }
    // Listening before the cue: an answer that comes at once is not lost.
    auto ticket = entrance.held().listen(co_await asio::this_coro::executor);
    std::function<void()> cue = [&ctx] { emit_entrance_cue(ctx, "hide"); };
    co_await run_on_main(ctx.shell.loop, std::move(cue));
    const WaitEnd end = co_await entrance.wait(ticket, kHoldLimit);
    if (end == WaitEnd::timed_out) log_entrance(ctx, LogLevel::warn, "entrance_hold_unconfirmed", json::object());
}

Task<void> run_entrance(characters::Context* ctx_ptr, EntranceSource source, std::optional<std::string> bond) {
    characters::Context& ctx = *ctx_ptr;
    if (ctx.update_window.active()) co_return;
    std::optional<std::uint64_t> previous;
    {
        auto current = ctx.entrance.current().lock();
        if (current && **current) previous = std::exchange(**current, std::nullopt)->id;
    }
    if (previous) {
        std::function<void()> close = [&ctx, id = *previous] { close_entrance_window(ctx, id); };
        co_await run_on_main(ctx.shell.loop, std::move(close));
    }

    auto opened = co_await open_entrance(ctx, source, bond);
    if (opened) {
        log_entrance(ctx, LogLevel::info, "entrance_opened",
                     json{{"id", *opened}, {"source", source_text(source)}, {"bond", bond_field(bond)}});
        ctx.spawn(entrance_watchdog(&ctx, *opened), "entrance_watchdog");
    } else {
        std::function<void()> end = [&ctx] { end_entrance(ctx); };
        co_await run_on_main(ctx.shell.loop, std::move(end));
        log_entrance(ctx, LogLevel::error, "entrance_failed",
                     json{{"source", source_text(source)}, {"bond", bond_field(bond)}, {"error", opened.error()}});
    }
    // Submitted from the main thread, as a chat message is: a turn started
    // from a task of the runtime would begin inline, under the reply
    // queue's lock that its own end takes again.
    std::function<void()> submit = [&ctx, source] { submit_arrival(ctx, source); };
    co_await run_on_main(ctx.shell.loop, std::move(submit));
}

void log_entrance(characters::Context& ctx, LogLevel level, std::string_view event, json data) {
    log::log_event(ctx.core.logger, log::LogModule::entrance, level, event, std::nullopt, std::move(data));
}

void end_entrance(characters::Context& ctx) {
    std::optional<std::uint64_t> id;
    if (auto current = ctx.entrance.current().lock(); current && **current) {
        id = (**current)->id;
        **current = std::nullopt;
    }
    if (id) close_entrance_window(ctx, *id);
    ctx.entrance.set_holding(false);
    emit_entrance_cue(ctx, "show");
}

void post_end_entrance(characters::Context& ctx) {
    ctx.shell.loop.post_to_main([&ctx] { end_entrance(ctx); });
}

void end_entrance_with_label(characters::Context& ctx, std::string_view label) {
    const auto now = current_progress(ctx.entrance);
    if (now && entrance_label(now->id) == label) end_entrance(ctx);
}

Result<> emit_to_window(characters::Context& ctx, const std::string& label, std::string_view event, std::string payload) {
    const auto labels = ctx.shell.windows.window_labels();
    if (std::ranges::find(labels, label) == labels.end()) return fail("窗口不存在：" + label);
    try {
        ctx.shell.pages.emit_to(label, std::string(event), std::move(payload));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return {};
}

void emit_entrance_cue(characters::Context& ctx, std::string_view cue) {
    auto emitted = emit_to_window(ctx, std::string(kPet), "entrance-cue", json{{"cue", cue}}.dump());
    if (!emitted) log_entrance(ctx, LogLevel::warn, "entrance_cue_failed", json{{"error", emitted.error()}});
}

void close_entrance_window(characters::Context& ctx, std::uint64_t id) {
    const std::string label = entrance_label(id);
    const auto labels = ctx.shell.windows.window_labels();
    if (std::ranges::find(labels, label) == labels.end()) return;
    if (auto closed = ctx.shell.windows.close(label); !closed)
        log_entrance(ctx, LogLevel::error, "entrance_window_close_failed", json{{"id", id}, {"error", closed.error()}});
}

void log_arrival_skipped(characters::Context& ctx, std::string_view reason) {
    log_entrance(ctx, LogLevel::info, "arrival_skipped", json{{"reason", reason}});
    release_arrival_entrance(ctx);
}

void release_arrival_entrance(characters::Context& ctx) {
    if (settle_claim(ctx.entrance)) post_end_entrance(ctx);
}

Task<void> wait_while_holding(characters::Context& ctx) {
    auto& entrance = ctx.entrance;
    auto ticket = entrance.watch_holding(co_await asio::this_coro::executor);
    const auto started = std::chrono::steady_clock::now();
    while (entrance.holding()) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        if (spent >= kEntranceLimit) co_return;
        const WaitEnd end = co_await entrance.wait(ticket, kEntranceLimit - spent);
        if (end == WaitEnd::timed_out) co_return;
    }
}

}  // namespace tulv::characters::entrance
