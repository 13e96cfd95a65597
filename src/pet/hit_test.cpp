#include "pet/hit_test.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "pet/context.h"
#include "core/core.h"
#include "shell/window_geometry.h"
#include "shell/window_input.h"
#include "pet/pet_window.h"
#include "pet/pointer_source.h"
#include "pet/sleeper.h"

namespace tulv::pet {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr auto kGeometryLife = 2s;
constexpr auto kPeriodicPass = 2s;
constexpr auto kRecentMove = 500ms;
constexpr double kNearDistance = 128;
constexpr double kActiveDistance = 64;
constexpr std::chrono::milliseconds kNearPeriod{16};
constexpr std::chrono::milliseconds kMovingPeriod{64};
constexpr std::chrono::milliseconds kStillPeriod{180};
constexpr std::chrono::milliseconds kHiddenPeriod{250};

std::optional<std::uint32_t> rect_number(const Json& v) {
    if (!v.is_number_integer()) return std::nullopt;
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n > 0xffffffffu) return std::nullopt;
        return std::uint32_t(n);
    }
    const auto n = v.get<std::int64_t>();
    if (n < 0 || n > 0xffffffffLL) return std::nullopt;
    return std::uint32_t(n);
}

void log_hit_failure(pet::Context& ctx, Json data) {
    log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::warn, "pet_hit_failed", std::nullopt,
                   std::move(data));
}

// The window's logical size, from its cached physical geometry.
std::pair<double, double> logical_size(const WindowGeometry& g) {
    const double s = g.scale > 0 ? g.scale : 1.0;
    return {g.width / s, g.height / s};
}

// Re-applies a catching window's region on the main thread, for a new shape
// or size. The hit-test thread owns the decision; this only keeps the region
// in step with it.
void reapply_region(pet::Context& ctx, std::string_view label) {
    std::optional<HitShape> shape;
    {
        auto hit = ctx.pet_window.hit.lock();
        if (!hit) return;
        const auto catching = (*hit)->catching.find(label);
        if (catching == (*hit)->catching.end() || !catching->second) return;
        if (auto it = (*hit)->shapes.find(label); it != (*hit)->shapes.end()) shape = it->second;
    }
    auto size = ctx.shell.geometry.inner_size(label);
    auto scale = ctx.shell.geometry.scale_factor(label);
    if (!size || !scale) return;
    const double s = *scale > 0 ? *scale : 1.0;
    auto region = shape ? shape_region(*shape, size->width / s, size->height / s) : std::vector<shell::Rect>{};
    (void)ctx.shell.input.set_input_shape(label, std::move(region));
}

}  // namespace

Result<std::vector<HitRect>> read_window_rects(const Json& value) {
    if (!value.is_array()) return fail("expected an array of rectangles");
    std::vector<HitRect> rects;
    rects.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_array() || item.size() != 4) return fail("a rectangle is an array of four integers");
        std::uint32_t n[4];
        for (std::size_t i = 0; i < 4; ++i) {
            auto number = rect_number(item[i]);
            if (!number) return fail("a rectangle's numbers are integers from 0 to 4294967295");
            n[i] = *number;
        }
        rects.push_back({n[0], n[1], n[2], n[3]});
    }
    return rects;
}

Result<> check_hit_shape(const HitShape& shape) {
    if (shape.width == 0 || shape.height == 0 || shape.rects.size() > 4 * std::uint64_t(shape.height))
        return fail(std::string(kShapeInvalid));
    for (const auto& r : shape.rects)
        if (r.right > shape.width || r.bottom > shape.height || r.left >= r.right || r.top >= r.bottom)
            return fail(std::string(kShapeOutside));
    return {};
}

double window_distance(const WindowGeometry& g, double cx, double cy) {
    const double right = double(g.x) + g.width, bottom = double(g.y) + g.height;
    const double dx = cx < g.x ? g.x - cx : cx > right ? cx - right : 0;
    const double dy = cy < g.y ? g.y - cy : cy > bottom ? cy - bottom : 0;
    return std::max(dx, dy) / std::max(g.scale, 1.0);
}

HitDecision decide_hit(const WindowGeometry& g, const HitShape* shape, double cx, double cy, bool left_down) {
    const double d = window_distance(g, cx, cy);
    const HitAnswer let_through = left_down ? HitAnswer::keep : HitAnswer::ignore;
    if (d > 0) return {let_through, d};
    if (!shape || g.width == 0 || g.height == 0) return {HitAnswer::catch_pointer, 0};
    const double px = (cx - g.x) / g.width * shape->width;
    const double py = (cy - g.y) / g.height * shape->height;
    const bool inside = std::any_of(shape->rects.begin(), shape->rects.end(), [&](const HitRect& r) {
        return r.left <= px && px < r.right && r.top <= py && py < r.bottom;
    });
    return {inside ? HitAnswer::catch_pointer : let_through, 0};
}

std::vector<shell::Rect> shape_region(const HitShape& shape, double window_width, double window_height) {
    // An empty list would mean the whole window to the shell; a shape that
    // draws nothing takes the pointer nowhere.
    if (shape.rects.empty()) return {shell::Rect{}};
    const double sx = window_width / shape.width, sy = window_height / shape.height;
    std::vector<shell::Rect> region;
    region.reserve(shape.rects.size());
    for (const auto& r : shape.rects) {
        const int left = int(std::floor(r.left * sx)), top = int(std::floor(r.top * sy));
        const int right = int(std::ceil(r.right * sx)), bottom = int(std::ceil(r.bottom * sy));
        region.push_back({left, top, right - left, bottom - top});
    }
    return region;
}

Result<> store_hit_shape(pet::Context& ctx, std::string_view label, HitShape shape) {
    TRY(check_hit_shape(shape));
    bool changed = false;
    {
        auto hit = ctx.pet_window.hit.lock();
        if (!hit) return fail(std::string(kShapeNotStored));
        const auto held = (*hit)->shapes.find(label);
        changed = held == (*hit)->shapes.end() || held->second != shape;
        (*hit)->shapes.insert_or_assign(std::string(label), std::move(shape));
        ++(*hit)->generation;
    }
    reapply_region(ctx, label);
    if (changed && label == kPetLabel) ctx.neighbours.her_shape_changed();
    return {};
}

void forget_hit_geometry(pet::Context& ctx, std::string_view label) {
    {
        auto hit = ctx.pet_window.hit.lock();
        if (!hit) return;
        if (auto it = (*hit)->geometry.find(label); it != (*hit)->geometry.end()) (*hit)->geometry.erase(it);
        ++(*hit)->generation;
    }
    reapply_region(ctx, label);
}

HitLoop::HitLoop(pet::Context& ctx, WindowOps& ops, os::Pointer& pointer, Clock::time_point start)
    : m_ctx(ctx), m_ops(ops), m_pointer(pointer), m_last_move_at(start), m_last_periodic_at(start) {}

std::optional<bool>& HitLoop::last_ignore(std::string_view label) {
    return label == kPetLabel ? m_sent.ignore_pet : m_sent.ignore_chat;
}

void HitLoop::forget_sent() {
    m_sent = {};
    m_last_active.reset();
    m_last_cursor.reset();
}

std::optional<HitLoop::Found> HitLoop::look_up() {
    Found found;
    bool overlay = false;
    if (auto state = m_ctx.core.state.lock()) {
        overlay = (*state)->overlayVisible;
        found.click_through = (*state)->clickThrough;
    }
    found.pet = overlay && m_ops.exists(kPetLabel);
    // Both read the shell's record without a wait; asking whether the chat
    // exists first spares the error text of a missing window every cycle.
    found.chat = m_ops.exists(kChatLabel) && m_ops.visible(kChatLabel).value_or(false);
    if (found.pet || found.chat) return found;
    forget_sent();
    return std::nullopt;
}

std::chrono::milliseconds HitLoop::still_period(Clock::time_point now) const {
    if (!(m_nearest <= kNearDistance)) return kStillPeriod;
    return now - m_last_move_at < kRecentMove ? kMovingPeriod : kStillPeriod;
}

void HitLoop::poll(Clock::time_point now, const Found& found) {
    const auto reading = m_pointer.read();
    if (!reading) {
        m_period = kMovingPeriod;
        return;
    }
    const int cx = reading->x, cy = reading->y;
    const bool left_down = reading->left_down;
    std::uint64_t generation = 0;
    if (auto hit = m_ctx.pet_window.hit.lock()) generation = (*hit)->generation;

    // Integer positions: any change is more than half a pixel.
    const bool moved = !m_last_cursor || *m_last_cursor != std::pair(cx, cy);
    if (moved) m_last_move_at = now;
    const bool periodic = now - m_last_periodic_at >= kPeriodicPass;
    const bool due = moved || left_down != m_last_left_down || generation != m_last_generation ||
                     found.click_through != m_last_click_through || periodic;
    if (!due) {
        m_period = still_period(now);
        return;
    }
    if (!moved && left_down == m_last_left_down && generation == m_last_generation &&
        found.click_through == m_last_click_through)
        m_last_periodic_at = now;

    ++m_full_passes;
    m_nearest = std::numeric_limits<double>::infinity();
    for (const auto label : {kPetLabel, kChatLabel}) {
        if (!(label == kPetLabel ? found.pet : found.chat)) {
            last_ignore(label).reset();
            if (label == kPetLabel) m_last_active.reset();
            continue;
        }
        auto passed = pass_window(label, now, cx, cy, left_down, found.click_through);
        if (passed) {
            m_last_error.clear();
        } else if (passed.error() != m_last_error) {
            log_hit_failure(m_ctx, Json{{"label", label}, {"error", passed.error()}});
            m_last_error = passed.error();
        }
    }
    m_period = moved ? (m_nearest <= kNearDistance ? kNearPeriod : kMovingPeriod) : still_period(now);
    m_last_cursor = std::pair(cx, cy);
    m_last_left_down = left_down;
    m_last_click_through = found.click_through;
    m_last_generation = generation;
}

Result<WindowGeometry> HitLoop::geometry(std::string_view label, Clock::time_point now) {
    if (auto hit = m_ctx.pet_window.hit.lock()) {
        const auto it = (*hit)->geometry.find(label);
        if (it != (*hit)->geometry.end() && now - it->second.measured_at < kGeometryLife) return it->second;
    }
    const auto frame = TRY(m_ops.frame(label));
    const WindowGeometry g{frame.position.x, frame.position.y, std::uint32_t(std::max(0, frame.size.width)),
                           std::uint32_t(std::max(0, frame.size.height)), frame.scale, now};
    if (auto hit = m_ctx.pet_window.hit.lock()) (*hit)->geometry.insert_or_assign(std::string(label), g);
    return g;
}

Result<HitDecision> HitLoop::decide(std::string_view label, Clock::time_point now, double cx, double cy,
                                    bool left_down, bool click_through) {
    if (label == kPetLabel && click_through) return HitDecision{HitAnswer::ignore};
    const auto g = geometry(label, now);
    if (!g) return HitDecision{};
    if (window_distance(*g, cx, cy) > 0) return decide_hit(*g, nullptr, cx, cy, left_down);
    auto hit = m_ctx.pet_window.hit.lock();
    if (!hit) return fail(std::string(kShapeNotRead));
    const auto it = (*hit)->shapes.find(label);
    return decide_hit(*g, it == (*hit)->shapes.end() ? nullptr : &it->second, cx, cy, left_down);
}

Result<> HitLoop::pass_window(std::string_view label, Clock::time_point now, double cx, double cy, bool left_down,
                              bool click_through) {
    const HitDecision decision = TRY(decide(label, now, cx, cy, left_down, click_through));
    if (label == kPetLabel) {
        const bool active = decision.distance <= kActiveDistance && !click_through;
        if (active != m_last_active) {
            m_ops.emit_to(kPetLabel, kHitActiveEvent, active ? "true" : "false");
            m_last_active = active;
        }
    }
    m_nearest = std::min(m_nearest, decision.distance);
    if (decision.answer == HitAnswer::keep) return {};
    const bool ignore = decision.answer == HitAnswer::ignore;
    auto& sent = last_ignore(label);
    if (sent == ignore) return {};

    std::vector<shell::Rect> region;
    if (!ignore) {
        auto hit = m_ctx.pet_window.hit.lock();
        if (!hit) return fail(std::string(kShapeNotRead));
        const auto shape = (*hit)->shapes.find(label);
        const auto g = (*hit)->geometry.find(label);
        if (shape != (*hit)->shapes.end() && g != (*hit)->geometry.end()) {
            const auto [w, h] = logical_size(g->second);
            region = shape_region(shape->second, w, h);
        }
    }
    TRY(m_ops.set_catching(label, !ignore, std::move(region)));
    if (auto hit = m_ctx.pet_window.hit.lock()) (*hit)->catching.insert_or_assign(std::string(label), !ignore);
    sent = ignore;
    if (label == kPetLabel) m_ops.emit_to(kPetLabel, kPetPointerEvent, ignore ? "false" : "true");
    return {};
}

void pet_hit_loop(pet::Context& ctx) {
    auto& pet = ctx.pet_window;
    auto pointer = open_thread_pointer(ctx);
    if (!pointer) {
        log_hit_failure(ctx, Json{{"error", pointer.error()}});
        return;
    }
    auto ops = main_hop_window_ops(ctx.shell, pet.sleeper());
    HitLoop loop(ctx, *ops, **pointer, Clock::now());
    while (!pet.sleeper()->stopped()) {
        const auto found = loop.look_up();
        if (!found) {
            if (!pet.sleeper()->sleep_for(kHiddenPeriod)) return;
            continue;
        }
        if (!pet.sleeper()->sleep_for(loop.period())) return;
        loop.poll(Clock::now(), *found);
    }
}

void start_pet_hit(pet::Context& ctx) {
    if (auto started = ctx.pet_window.start_thread("pet-hit", [&ctx] { pet_hit_loop(ctx); }); !started)
        log_hit_failure(ctx, Json{{"error", started.error()}});
}

}  // namespace tulv::pet
