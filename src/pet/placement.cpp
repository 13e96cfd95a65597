#include "pet/placement.h"

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include "pet/context.h"
#include "core/core.h"
#include "shell/window_input.h"
#include "base/atomic_write.h"
#include "base/read_file.h"
#include "base/runtime.h"
#include "base/threads.h"
#include "pet/pet_window.h"
#include "pet/position.h"
#include "pet/scale.h"

namespace tulv::pet {
namespace {

using Json = nlohmann::json;

// The file is a few hundred bytes; anything far larger is not ours.
constexpr std::size_t kPositionMaxBytes = 1 << 20;

// Fixed physical pixels between the window and the work area's right edge.
constexpr int kDefaultRightInset = 32;

void log_app(pet::Context& ctx, log::LogLevel level, std::string_view event, const std::string& error) {
    log::log_event(ctx.core.logger, log::LogModule::app, level, event, std::nullopt, Json{{"error", error}});
}

Task<void> save_position_task(pet::Context& ctx) {
    auto& clock = ctx.pet_window.save_clock;
    co_await clock.sleep_until(clock.now() + kPositionSaveDelay);
    auto ops = main_hop_window_ops(ctx.shell, ctx.pet_window.sleeper());
    auto store = [&]() -> Result<> {
        if (!ops->exists(kPetLabel)) return {};
        return store_pet_position(ctx, *ops);
    };
    auto stored = co_await blocking(ctx.runtime.blocking_executor(), store);
    if (!stored) log_app(ctx, log::LogLevel::error, "window_position_save_failed", stored.error());
}

struct Place {
    shell::PhysicalPosition position;
    bool docked = false;
};

// Where the start-up puts a window of size (w, h), from what the file said.
Result<Place> chosen_place(WindowOps& ops, const std::optional<SavedPosition>& saved,
                           const std::vector<Display>& displays, int w, int h) {
    if (saved && same_displays(saved->displays, displays)) {
        // A place that lies off the work area is of no use to her: her menu
        // and her bubbles would be cut off.
        const WindowRect rect = inside_work_area(ops.monitors(), {saved->right - w, saved->bottom - h, w, h});
        auto target = TRY(window_dock_target(ops, kPetLabel, rect));
        if (saved->docked) {
            if (!target) return Place{{rect.x, rect.y}, true};
            return Place{docked_position(*target, rect), true};
        }
        const SnapResult snapped = snap_to_dock(target, rect, 0);
        return Place{snapped.position, snapped.docked};
    }
    return Place{TRY(default_pet_position(ops, w, h)), true};
}

}  // namespace

std::filesystem::path position_path(const std::filesystem::path& data_dir) {
    return data_dir / "work" / "app" / "pet-position.json";
}

Result<std::optional<SavedPosition>> load_pet_position(const std::filesystem::path& data_dir) {
    auto text = read_file_if_present(position_path(data_dir), kPositionMaxBytes);
    if (!text) return fail(std::string(kPositionUnreadable));
    if (!*text) return std::optional<SavedPosition>{};
    return read_position(**text);
}

Result<> save_pet_position(const std::filesystem::path& data_dir, const SavedPosition& position) {
    // Non-finite scales have no JSON spelling; the writer would put null,
    // which the reader refuses.
    for (const auto& d : position.displays)
        if (!std::isfinite(d.scale_factor)) return fail(std::string(kPositionNotSerialised));
    if (!atomic_write_file(position_path(data_dir), write_position(position)))
        return fail(std::string(kPositionNotSaved));
    return {};
}

Result<std::optional<DockTarget>> window_dock_target(WindowOps& ops, std::string_view label, const WindowRect& rect) {
    const double s = TRY(ops.scale(label));
    const auto monitors = ops.monitors();
    return dock_target(monitors, rect, s);
}

Result<shell::PhysicalPosition> default_pet_position(WindowOps& ops, int w, int h) {
    const auto monitors = ops.monitors();
    const auto primary = std::find_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; });
    if (primary == monitors.end()) return ops.position(kPetLabel);
    const WindowRect rect{primary->work_position.x + primary->work_size.width - w - kDefaultRightInset,
                          primary->work_position.y + primary->work_size.height - h, w, h};
    const auto target = TRY(window_dock_target(ops, kPetLabel, rect));
    if (!target) return shell::PhysicalPosition{rect.x, rect.y};
    return docked_position(*target, rect);
}

Result<> store_pet_position(pet::Context& ctx, WindowOps& ops) {
    const auto displays = display_list(ops.monitors());
    auto position = TRY(ops.position(kPetLabel));
    const auto saved = TRY(load_pet_position(ctx.core.data_dir));
    if (saved && !same_displays(saved->displays, displays)) {
        const auto size = TRY(ops.size(kPetLabel));
        position = TRY(default_pet_position(ops, size.width, size.height));
        ctx.pet_window.dock.docked = true;
        TRY(ops.move(kPetLabel, position));
    }
    const auto size = TRY(ops.size(kPetLabel));
    return save_pet_position(ctx.core.data_dir,
                             {std::int32_t(std::uint32_t(position.x) + std::uint32_t(size.width)),
                              std::int32_t(std::uint32_t(position.y) + std::uint32_t(size.height)), displays,
                              ctx.pet_window.dock.docked.load()});
}

namespace {

// What the restore read from the position file; an unreadable or malformed
// file is a warning, and the window goes to its default place.
struct SavedRead {
    std::optional<SavedPosition> saved;
    std::optional<std::string> warning;
};

SavedRead read_saved(const std::filesystem::path& data_dir) {
    auto loaded = load_pet_position(data_dir);
    if (!loaded) return {std::nullopt, loaded.error()};
    return {std::move(*loaded), std::nullopt};
}

// The window's part of the restore, on the thread that owns the window:
// no focus, the stored scale, the chosen place. The record to write.
Result<SavedPosition> place_pet_window(pet::Context& ctx, WindowOps& ops, const std::optional<SavedPosition>& saved) {
    TRY(ctx.shell.input.set_focusable(kPetLabel, false));
    double scale = 1.0;
    if (auto settings = ctx.core.settings.lock()) scale = (*settings)->scale;
    shell::PhysicalSize size;
    // A copy: the window operations may wait on the main thread, which
    // takes the lock when the window reports.
    std::optional<AskedFrame> asked = *ctx.pet_window.asked_frame.lock_ignoring_poison();
    if (auto scaled = apply_pet_scale(ops, scale, asked)) {
        size = *scaled;
    } else {
        log_app(ctx, log::LogLevel::warn, "pet_scale_restore_failed", scaled.error());
        size = TRY(ops.size(kPetLabel));
    }
    const auto displays = display_list(ops.monitors());
    const Place place = TRY(chosen_place(ops, saved, displays, size.width, size.height));
    ctx.pet_window.dock.docked = place.docked;
    TRY(ops.move(kPetLabel, place.position));
    // The next resize keeps the corner of this place, asked like the size.
    if (asked) asked = AskedFrame{place.position, size};
    *ctx.pet_window.asked_frame.lock_ignoring_poison() = asked;
    return SavedPosition{std::int32_t(std::uint32_t(place.position.x) + std::uint32_t(size.width)),
                         std::int32_t(std::uint32_t(place.position.y) + std::uint32_t(size.height)), displays,
                         place.docked};
}

void write_restored(pet::Context& ctx, const SavedPosition& record, std::optional<std::string> warning) {
    if (auto written = save_pet_position(ctx.core.data_dir, record); !written)
        warning = warning ? *warning + " " + written.error() : written.error();
    if (warning) log_app(ctx, log::LogLevel::warn, "window_position_state_warning", *warning);
}

// Shared by the pool's job and the main thread's part, which may run after
// the job stopped waiting for it (the program was ending).
struct RestoreHop {
    SavedRead read;
    std::optional<Result<SavedPosition>> placed;
};

}  // namespace

Result<> restore_pet_window(pet::Context& ctx) {
    auto ops = direct_window_ops(ctx.shell);
    if (!ops->exists(kPetLabel)) return {};
    auto read = read_saved(ctx.core.data_dir);
    const auto record = TRY(place_pet_window(ctx, *ops, read.saved));
    write_restored(ctx, record, std::move(read.warning));
    return {};
}

void start_pet_restore(pet::Context& ctx, std::function<void()> placed) {
    threads::assert_main_thread("starting the pet window's restore");
    if (!direct_window_ops(ctx.shell)->exists(kPetLabel)) return placed();
    boost::asio::post(ctx.runtime.blocking_executor(), [&ctx, placed = std::move(placed)] {
        auto hop = std::make_shared<RestoreHop>();
        hop->read = read_saved(ctx.core.data_dir);
        const bool ran = run_on_main_thread(ctx.shell.loop, ctx.pet_window.sleeper(), [&ctx, hop, placed] {
            auto ops = direct_window_ops(ctx.shell);
            hop->placed = place_pet_window(ctx, *ops, hop->read.saved);
            if (!*hop->placed) log_app(ctx, log::LogLevel::error, "window_position_restore_failed", hop->placed->error());
            // The window stands in its place (or stays where it was): the
            // threads that read the dock flag and the place may start.
            placed();
        });
        if (ran && *hop->placed) write_restored(ctx, **hop->placed, std::move(hop->read.warning));
    });
}

void restart_position_save(pet::Context& ctx) {
    auto slot = ctx.core.position_save_task.lock();
    if (!slot) return;
    if (**slot) (**slot)->abort();
    (*slot)->reset();
    **slot = ctx.spawn(save_position_task(ctx), "pet_position_save");
}

}  // namespace tulv::pet
