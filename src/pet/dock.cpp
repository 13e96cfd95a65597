#include "pet/dock.h"

#include <chrono>
#include <cmath>
#include <deque>
#include <nlohmann/json.hpp>

#include "pet/context.h"
#include "core/core.h"
#include "shell/window_geometry.h"
#include "pet/pet_window.h"
#include "pet/placement.h"
#include "pet/pointer_source.h"
#include "pet/sleeper.h"

namespace tulv::pet {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr auto kStep = 16ms;
constexpr auto kSpeedWindow = 120ms;
constexpr auto kFollowWake = 1s;

void warn(pet::Context& ctx, std::string_view event, const std::string& error) {
    log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::warn, event, std::nullopt,
                   Json{{"error", error}});
}

bool left_down(os::Pointer& pointer) {
    auto reading = pointer.read();
    return reading && reading->left_down;
}

struct Sample {
    Clock::time_point at;
    int top = 0;
};

// Samples every 16 ms while the button is held (at least once); the error
// of a window read ends the drag. False at the stop.
Result<bool> follow_drag(WindowOps& ops, Sleeper& sleeper, os::Pointer& pointer, std::deque<Sample>& samples) {
    do {
        if (!sleeper.sleep_for(kStep)) return false;
        const auto now = Clock::now();
        samples.push_back({now, TRY(ops.position(kPetLabel)).y});
        while (now - samples.front().at > kSpeedWindow) samples.pop_front();
    } while (left_down(pointer));
    return true;
}

double release_speed(const std::deque<Sample>& samples) {
    if (samples.size() < 2) return 0;
    const double dt = std::chrono::duration<double>(samples.back().at - samples.front().at).count();
    return dt >= 0.001 ? (samples.back().top - samples.front().top) / dt : 0;
}

Result<> settle(pet::Context& ctx, WindowOps& ops, os::Pointer& pointer) {
    auto& sleeper = *ctx.pet_window.sleeper();
    std::deque<Sample> samples;
    while (true) {
        if (!TRY(follow_drag(ops, sleeper, pointer, samples))) return fail(std::string(kStopping));
        const auto position = TRY(ops.position(kPetLabel));
        const auto size = TRY(ops.size(kPetLabel));
        const WindowRect rect{position.x, position.y, size.width, size.height};
        const auto target = TRY(window_dock_target(ops, kPetLabel, rect));
        const SnapResult snapped = snap_to_dock(target, rect, release_speed(samples));
        ctx.pet_window.dock.docked = snapped.docked;
        const bool grabbed = TRY(glide_pet(ops, sleeper, snapped.position, [&] { return left_down(pointer); }));
        if (!grabbed) break;
        // Grabbed again while gliding: the drag goes on and its release is
        // judged afresh.
        samples.clear();
    }
    if (sleeper.stopped()) return fail(std::string(kStopping));
    return store_pet_position(ctx, ops);
}

}  // namespace

Result<bool> glide_pet(WindowOps& ops, Sleeper& sleeper, shell::PhysicalPosition to,
                       const std::function<bool()>& interrupted) {
    const auto from = TRY(ops.position(kPetLabel));
    const double d = std::hypot(double(to.x) - from.x, double(to.y) - from.y);
    if (d <= 1) return false;
    const auto duration = std::chrono::duration<double, std::milli>(settle_duration_ms(d));
    const auto start = Clock::now();
    while (true) {
        if (interrupted()) return true;
        const double t = std::min((Clock::now() - start) / duration, 1.0);
        TRY(ops.move(kPetLabel, eased_step(from, to, t)));
        if (t >= 1) return false;
        if (!sleeper.sleep_for(kStep)) return fail(std::string(kStopping));
    }
}

void dock_move(pet::Context& ctx, WindowOps& ops, os::Pointer& pointer) {
    auto settled = settle(ctx, ops, pointer);
    // The stop is no failure of the drag: the next start restores the place.
    if (!settled && !ctx.pet_window.sleeper()->stopped()) warn(ctx, "pet_dock_failed", settled.error());
}

Result<> drag_pet(pet::Context& ctx) {
    auto& dock = ctx.pet_window.dock;
    if (!dock.dragging.exchange(true)) {
        auto started = ctx.pet_window.start_thread("pet-dock", [&ctx] {
            struct ClearDragging {
                std::atomic<bool>& flag;
                ~ClearDragging() { flag = false; }
            } clear{ctx.pet_window.dock.dragging};
            auto pointer = open_thread_pointer(ctx);
            if (!pointer) {
                warn(ctx, "pet_dock_failed", pointer.error());
                return;
            }
            auto ops = main_hop_window_ops(ctx.shell, ctx.pet_window.sleeper());
            dock_move(ctx, *ops, **pointer);
        });
        if (!started) {
            dock.dragging = false;
            return started;
        }
    }
    // The player moves her: where she stands now counts, not where the
    // scale last asked.
    ctx.pet_window.asked_frame.lock_ignoring_poison()->reset();
    return ctx.shell.geometry.begin_drag(kPetLabel);
}

void DockFollow::cycle() {
    auto outcome = run_cycle();
    if (outcome) {
        m_last_error.clear();
        return;
    }
    m_pending.reset();
    // The stop cuts a cycle short and is no failure; a failure already
    // warned of is not warned of again until a cycle succeeds.
    if (m_ctx.pet_window.sleeper()->stopped() || outcome.error() == m_last_error) return;
    warn(m_ctx, "pet_dock_follow_failed", outcome.error());
    m_last_error = outcome.error();
}

Result<> DockFollow::run_cycle() {
    if (!m_ops.exists(kPetLabel)) {
        m_pending.reset();
        m_last_error.clear();
        return {};
    }
    const auto& dock = m_ctx.pet_window.dock;
    if (!dock.docked || dock.dragging || !TRY(m_ops.visible(kPetLabel))) {
        m_pending.reset();
        return {};
    }
    const auto frame = TRY(m_ops.frame(kPetLabel));
    const auto position = frame.position;
    const WindowRect rect{position.x, position.y, frame.size.width, frame.size.height};
    const auto target = TRY(window_dock_target(m_ops, kPetLabel, rect));
    if (!target) {
        m_pending.reset();
        return {};
    }
    const auto to = docked_position(*target, rect);
    // Only the vertical distance counts: a work area changed sideways never
    // moves the window.
    if (std::abs(std::int64_t(position.y) - to.y) < 2) {
        m_pending.reset();
        return {};
    }
    if (m_pending != to) {
        m_pending = to;
        return {};
    }
    m_pending.reset();
    auto& sleeper = *m_ctx.pet_window.sleeper();
    TRY(glide_pet(m_ops, sleeper, to, [&] { return m_ctx.pet_window.dock.dragging || left_down(m_pointer); }));
    return {};
}

void start_dock_follow(pet::Context& ctx) {
    auto started = ctx.pet_window.start_thread("pet-dock-follow", [&ctx] {
        auto& pet = ctx.pet_window;
        auto pointer = open_thread_pointer(ctx);
        if (!pointer) {
            warn(ctx, "pet_dock_follow_failed", pointer.error());
            return;
        }
        auto ops = main_hop_window_ops(ctx.shell, pet.sleeper());
        DockFollow follow(ctx, *ops, **pointer);
        while (pet.sleeper()->sleep_for(kFollowWake)) follow.cycle();
    });
    if (!started) warn(ctx, "pet_dock_follow_failed", started.error());
}

}  // namespace tulv::pet
