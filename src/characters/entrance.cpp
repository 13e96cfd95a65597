#include "characters/entrance.h"

#include <algorithm>
#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "app/app.h"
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
Result<std::uint64_t> open_on_main(app::App& app, const Looked& looked, EntranceSource source,
                                   const std::optional<std::string>& bond) {
    auto& shell = app.shell();
    if (!shell.is_composited()) return fail(std::string(kNoCompositor));
    const auto labels = shell.window_labels();
    if (std::ranges::find(labels, kPet) == labels.end()) return fail(std::string(characters::kNoPetWindow));
    const auto at = TRY(shell.outer_position(kPet));
    const auto size = TRY(shell.inner_size(kPet));
    const double scale = TRY(shell.scale_factor(kPet));
    const auto box = characters::character_box(at.x, at.y, size.width, size.height, scale);
    const auto monitors = shell.monitors();
    const auto* display = entrance_display(monitors, box.x, box.y, box.width, box.height);
    if (!display) return fail(std::string(kNoDisplay));
    auto skip = settings::locale_store::player_text(app.core().catalogue.state, kSkipKey);
    if (!skip) return fail(std::string(kTextsNotReady));

    const auto stage = stage_geometry(*display, box.x, box.y, box.width, box.height);
    EntranceRun run;
    run.name = looked.entry.name;
    run.description = looked.entry.description;
    run.skip = std::move(*skip);
    run.picture = looked.entry.pictureUrl;
    run.id = app.entrance().next_id();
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
        auto current = app.entrance().current().lock();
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
    if (auto created = shell.create_window(options); !created) return fail("无法建登场窗口：" + created.error());
    // Over the whole display. The size change can move the window: it is
    // placed once more after it.
    auto placed = shell.set_position(label, display->position);
    if (placed) placed = shell.set_size(label, display->size);
    if (placed) placed = shell.set_position(label, display->position);
    if (!placed) return fail("无法摆放登场窗口：" + placed.error());
    return id;
}

Task<Result<Looked>> look_up_character(app::App& app) {
    auto state = core::read_state(app.core());
    if (!state) co_return fail(state.error());
    if (!state->characterId) co_return fail(std::string(kNoCharacter));
    // Without a sound server the entrance is silent: the page's audio
    // context would probe every output the media framework knows on the page
    // thread that all windows share, and under load her frames stopped there
    // for 9 s to over a minute (the inspector's scripts with them).
    auto find = [data_dir = app.core().data_dir, id = *state->characterId, sound = app.entrance().sound_output] {
        return std::pair{catalog::find_catalog_entry(data_dir, id), sound()};
    };
    auto [found, sound] = co_await blocking(app.runtime().blocking_executor(), std::move(find));
    if (!found) co_return fail(found.error());
    if (!sound && state->replyVolume > 0)
        log_entrance(app, LogLevel::info, "entrance_silent", json{{"reason", "no_sound_server"}});
    co_return Looked{std::move(*found), sound ? state->replyVolume / 100.0 : 0.0};
}

Task<Result<std::uint64_t>> open_entrance(app::App& app, EntranceSource source, std::optional<std::string> bond) {
    // The pet's show is a window operation: carried to the main thread.
    std::function<Result<>()> show = [&app] {
        const auto& set_visible = app.seams().set_overlay_visible;
        return set_visible ? set_visible(true) : Result<>{};
    };
    auto shown = co_await shell::call_on_main(app.shell(), std::move(show));
    CO_TRY(shown);
    auto looked = co_await look_up_character(app);
    // Not CO_TRY: its value would be moved out of `looked`, which is used below.
    if (!looked) co_return fail(looked.error());
    Result<std::uint64_t> opened = fail(std::string());
    std::function<Result<>()> work = [&] {
        opened = open_on_main(app, *looked, source, bond);
        return Result<>{};
    };
    auto ran = co_await shell::call_on_main(app.shell(), std::move(work));
    CO_TRY(ran);
    co_return opened;
}

// The current entrance's id and how far its page got; none on a broken lock.
struct Progress {
    std::uint64_t id = 0;
    bool started = false;
    bool ready = false;
};
std::optional<Progress> current_progress(Entrance& entrance) {
    auto current = entrance.current().lock();
    if (!current || !**current) return std::nullopt;
    const auto& run = ***current;
    return Progress{run.id, run.started || run.ready, run.ready};
}

bool is_current(Entrance& entrance, std::uint64_t id) {
    const auto now = current_progress(entrance);
    return now && now->id == id;
}

// Carries the end to the main thread when the entrance is still this one.
Task<void> end_on_main_if(app::App& app, std::uint64_t id) {
    std::function<void()> work = [&app, id] {
        if (is_current(app.entrance(), id)) end_entrance(app);
    };
    co_await run_on_main(app.shell(), std::move(work));
}

Task<void> entrance_watchdog(app::App* app_ptr, std::uint64_t id) {
    app::App& app = *app_ptr;
    auto& entrance = app.entrance();
    // The ready limit counts from the page's start: listening before the
    // check, so a start in between is not lost.
    auto ticket = entrance.started().listen(co_await asio::this_coro::executor);
    if (const auto now = current_progress(entrance); now && now->id == id && !now->started)
        co_await entrance.wait(ticket, kStartLimit);
    if (const auto now = current_progress(entrance); now && now->id == id && !now->started) {
        log_entrance(app, LogLevel::error, "entrance_not_ready", json{{"id", id}, {"started", false}});
        co_await end_on_main_if(app, id);
        co_return;
    }
    co_await entrance.wait(nullptr, kReadyLimit);
    if (const auto now = current_progress(entrance); now && now->id == id && !now->ready) {
        log_entrance(app, LogLevel::error, "entrance_not_ready", json{{"id", id}, {"started", true}});
        co_await end_on_main_if(app, id);
        co_return;
    }
    co_await entrance.wait(nullptr, kEntranceLimit - kReadyLimit);
    if (is_current(entrance, id)) {
        log_entrance(app, LogLevel::warn, "entrance_timed_out", json{{"id", id}});
        co_await end_on_main_if(app, id);
    }
}

Task<void> close_watch(app::App* app_ptr, std::uint64_t id) {
    app::App& app = *app_ptr;
    co_await app.entrance().wait(nullptr, kDoneLimit);
    if (!is_current(app.entrance(), id)) co_return;
    log_entrance(app, LogLevel::warn, "entrance_close_missed", json{{"id", id}});
    co_await end_on_main_if(app, id);
}

void submit_arrival(app::App& app, EntranceSource source) {
    bool accepted = false;
    {
        auto acting = app.core().action.lock();
        const auto replies = app.seams().hold_replies(true);
        accepted = replies->open_arrival_turn();
    }
    if (!accepted) {
        log_arrival_skipped(app, "busy");
        return;
    }
    log_entrance(app, LogLevel::info, "arrival_submitted", json{{"source", source_text(source)}});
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

Task<void> hold_entrance(app::App* app_ptr) {
    app::App& app = *app_ptr;
    auto& entrance = app.entrance();
    {
        // An outreach whose checks found no entrance starts before this
        // hold or not at all.
        auto acting = app.core().action.lock();
        entrance.set_holding(true);
    }
    // Listening before the cue: an answer that comes at once is not lost.
    auto ticket = entrance.held().listen(co_await asio::this_coro::executor);
    std::function<void()> cue = [&app] { emit_entrance_cue(app, "hide"); };
    co_await run_on_main(app.shell(), std::move(cue));
    const WaitEnd end = co_await entrance.wait(ticket, kHoldLimit);
    if (end == WaitEnd::timed_out) log_entrance(app, LogLevel::warn, "entrance_hold_unconfirmed", json::object());
}

Task<void> run_entrance(app::App* app_ptr, EntranceSource source, std::optional<std::string> bond) {
    app::App& app = *app_ptr;
    std::optional<std::uint64_t> previous;
    {
        auto current = app.entrance().current().lock();
        if (current && **current) previous = std::exchange(**current, std::nullopt)->id;
    }
    if (previous) {
        std::function<void()> close = [&app, id = *previous] { close_entrance_window(app, id); };
        co_await run_on_main(app.shell(), std::move(close));
    }

    auto opened = co_await open_entrance(app, source, bond);
    if (opened) {
        log_entrance(app, LogLevel::info, "entrance_opened",
                     json{{"id", *opened}, {"source", source_text(source)}, {"bond", bond_field(bond)}});
        app.spawn(entrance_watchdog(&app, *opened), "entrance_watchdog");
    } else {
        std::function<void()> end = [&app] { end_entrance(app); };
        co_await run_on_main(app.shell(), std::move(end));
        log_entrance(app, LogLevel::error, "entrance_failed",
                     json{{"source", source_text(source)}, {"bond", bond_field(bond)}, {"error", opened.error()}});
    }
    // Submitted from the main thread, as a chat message is: a turn started
    // from a task of the runtime would begin inline, under the reply
    // queue's lock that its own end takes again.
    std::function<void()> submit = [&app, source] { submit_arrival(app, source); };
    co_await run_on_main(app.shell(), std::move(submit));
}

void log_entrance(app::App& app, LogLevel level, std::string_view event, json data) {
    log::log_event(app.core().logger, log::LogModule::entrance, level, event, std::nullopt, std::move(data));
}

void end_entrance(app::App& app) {
    std::optional<std::uint64_t> id;
    if (auto current = app.entrance().current().lock(); current && **current) {
        id = (**current)->id;
        **current = std::nullopt;
    }
    if (id) close_entrance_window(app, *id);
    app.entrance().set_holding(false);
    emit_entrance_cue(app, "show");
}

void post_end_entrance(app::App& app) {
    app.shell().post_to_main([&app] { end_entrance(app); });
}

void end_entrance_with_label(app::App& app, std::string_view label) {
    const auto now = current_progress(app.entrance());
    if (now && entrance_label(now->id) == label) end_entrance(app);
}

void watch_entrance_close(app::App& app, std::uint64_t id) { app.spawn(close_watch(&app, id), "entrance_close_watch"); }

Result<> emit_to_window(app::App& app, const std::string& label, std::string_view event, std::string payload) {
    auto& shell = app.shell();
    const auto labels = shell.window_labels();
    if (std::ranges::find(labels, label) == labels.end()) return fail("窗口不存在：" + label);
    try {
        shell.emit_to(label, std::string(event), std::move(payload));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return {};
}

void emit_entrance_cue(app::App& app, std::string_view cue) {
    auto emitted = emit_to_window(app, std::string(kPet), "entrance-cue", json{{"cue", cue}}.dump());
    if (!emitted) log_entrance(app, LogLevel::warn, "entrance_cue_failed", json{{"error", emitted.error()}});
}

void close_entrance_window(app::App& app, std::uint64_t id) {
    auto& shell = app.shell();
    const std::string label = entrance_label(id);
    const auto labels = shell.window_labels();
    if (std::ranges::find(labels, label) == labels.end()) return;
    if (auto closed = shell.close(label); !closed)
        log_entrance(app, LogLevel::error, "entrance_window_close_failed", json{{"id", id}, {"error", closed.error()}});
}

void log_arrival_skipped(app::App& app, std::string_view reason) {
    log_entrance(app, LogLevel::info, "arrival_skipped", json{{"reason", reason}});
    release_arrival_entrance(app);
}

void release_arrival_entrance(app::App& app) {
    if (settle_claim(app.entrance())) post_end_entrance(app);
}

Task<void> wait_while_holding(app::App& app) {
    auto& entrance = app.entrance();
    auto ticket = entrance.watch_holding(co_await asio::this_coro::executor);
    const auto started = std::chrono::steady_clock::now();
    while (entrance.holding()) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        if (spent >= kEntranceLimit) co_return;
        const WaitEnd end = co_await entrance.wait(ticket, kEntranceLimit - spent);
        if (end == WaitEnd::timed_out) co_return;
    }
}

void install_entrance(app::App& app) {
    auto& seams = app.seams();
    seams.hold_entrance = [&app] { return hold_entrance(&app); };
    seams.run_entrance = [&app](std::optional<std::string> bond) {
        app.spawn(run_entrance(&app, EntranceSource::choose, std::move(bond)), "entrance");
    };
    // A failed choice ends the hold from its task: carried to the main thread.
    seams.end_entrance = [&app] { post_end_entrance(app); };
    seams.entrance_holding = [&app] { return app.entrance().holding(); };
}

}  // namespace tulv::characters::entrance
