// Pointer hit-testing of the pet and chat windows. Each page sends the
// rectangles it draws in (`pet_hit_shape`); the `pet-hit` thread polls the
// pointer, tests it against each shown window's rectangle and shape, and
// switches the window between catching the pointer and letting it through
// only when the answer changes. It also tells the pet page when the pointer
// comes within 64 logical px of her window (`pet-hit-active`) and when her
// window starts or stops catching (`pet-pointer`). Polling adapts: 16 ms
// while the pointer moves near a window, 64 ms just after movement or far
// away, 180 ms when still, 250 ms while no window is shown; a full pass runs
// only on a change or every 2 s.
//
// A catching window's input region is its shape mapped to the window, so a
// click between two polls lands right.
//
// The shape's store and the region's re-apply: main thread. `HitLoop`: the
// `pet-hit` thread (or a test's thread), one at a time; it holds no lock
// while it waits for a window operation.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "os/pointer.h"
#include "pet/pet_window.h"
#include "pet/window_ops.h"

namespace tulv::pet {
struct Context;
}

namespace tulv::pet {

inline constexpr std::string_view kShapeInvalid = "角色的形状不合法。";
inline constexpr std::string_view kShapeOutside = "角色的形状超出窗口。";
inline constexpr std::string_view kShapeNotStored = "无法保存窗口的形状。";
inline constexpr std::string_view kShapeNotRead = "无法读取窗口的形状。";
inline constexpr std::string_view kHitActiveEvent = "pet-hit-active";
inline constexpr std::string_view kPetPointerEvent = "pet-pointer";

using Clock = std::chrono::steady_clock;

enum class HitAnswer { catch_pointer, ignore, keep };

struct HitDecision {
    HitAnswer answer = HitAnswer::keep;
    double distance = std::numeric_limits<double>::infinity();  // logical px
    bool operator==(const HitDecision&) const = default;
};

// A rectangle argument: an array of arrays of four integers 0..2^32-1; the
// error says what is wrong (the caller makes it an argument error).
Result<std::vector<HitRect>> read_window_rects(const nlohmann::json& value);

// kShapeInvalid or kShapeOutside for a shape the thread must not store.
Result<> check_hit_shape(const HitShape& shape);

// How far the pointer is outside the window, in logical px (a scale below
// 1 counts as 1); 0 on or inside it, the right and bottom edges included.
double window_distance(const WindowGeometry& g, double cx, double cy);

// Catch, ignore or keep for a pointer at (cx, cy) over a window; no shape
// catches everywhere inside; a held left button never turns catching off.
HitDecision decide_hit(const WindowGeometry& g, const HitShape* shape, double cx, double cy, bool left_down);

// The shape as the window's input region in logical window coordinates.
std::vector<shell::Rect> shape_region(const HitShape& shape, double window_width, double window_height);

// Checks and stores a page's shape (main thread), and re-applies the
// region when the window catches the pointer now.
Result<> store_hit_shape(pet::Context& ctx, std::string_view label, HitShape shape);
// A moved or resized window: its cached geometry goes; a catching window
// gets its region again for its new size (main thread).
void forget_hit_geometry(pet::Context& ctx, std::string_view label);

class HitLoop {
public:
    struct Found {
        bool pet = false;
        bool chat = false;
        bool click_through = false;
    };

    HitLoop(pet::Context& ctx, WindowOps& ops, os::Pointer& pointer, Clock::time_point start);

    // Which windows are shown; none resets what was sent (the caller then
    // sleeps 250 ms).
    std::optional<Found> look_up();
    // One poll at `now` after the sleep of `period()`.
    void poll(Clock::time_point now, const Found& found);
    std::chrono::milliseconds period() const { return m_period; }
    // How many full passes ran (for the benchmark's figures).
    std::uint64_t full_passes() const { return m_full_passes; }

private:
    struct Sent {
        std::optional<bool> ignore_pet;
        std::optional<bool> ignore_chat;
    };
    std::optional<bool>& last_ignore(std::string_view label);
    Result<WindowGeometry> geometry(std::string_view label, Clock::time_point now);
    Result<HitDecision> decide(std::string_view label, Clock::time_point now, double cx, double cy, bool left_down,
                               bool click_through);
    Result<> pass_window(std::string_view label, Clock::time_point now, double cx, double cy, bool left_down,
                         bool click_through);
    std::chrono::milliseconds still_period(Clock::time_point now) const;
    void forget_sent();

    pet::Context& m_ctx;
    WindowOps& m_ops;
    os::Pointer& m_pointer;
    std::chrono::milliseconds m_period{16};
    Sent m_sent;
    std::optional<bool> m_last_active;
    std::optional<std::pair<int, int>> m_last_cursor;
    Clock::time_point m_last_move_at;
    Clock::time_point m_last_periodic_at;
    bool m_last_left_down = false;
    bool m_last_click_through = false;
    std::optional<std::uint64_t> m_last_generation;
    double m_nearest = std::numeric_limits<double>::infinity();
    std::string m_last_error;
    std::uint64_t m_full_passes = 0;
};

// The `pet-hit` thread's body: until the stop.
void pet_hit_loop(pet::Context& ctx);
// Starts it once; a failure is logged (`pet_hit_failed`) and the program
// goes on without native hit-testing.
void start_pet_hit(pet::Context& ctx);

}  // namespace tulv::pet
