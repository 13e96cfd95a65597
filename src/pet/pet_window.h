// The pet window's shared state, owned by the application: the dock flags,
// the hit shapes and geometry cache that the `pet-hit` thread reads, the
// sleeper that the exit wakes, and the named threads (`pet-hit`,
// `pet-dock-follow`, one `pet-dock` per drag), which the exit joins: a
// thread that moved the window after the application is gone would use
// freed memory.
//
// Any thread, except `stop_and_join` (the exit, on the main thread after
// its loop stopped dispatching: calls carried to the main thread fail then).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/guarded.h"
#include "base/result.h"
#include "pet/window_events.h"
#include "shell/geometry.h"

namespace tulv::pet {

class Sleeper;

inline constexpr std::string_view kPetLabel = "pet";
inline constexpr std::string_view kChatLabel = "chat";

struct HitRect {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t right = 0;
    std::uint32_t bottom = 0;
    bool operator==(const HitRect&) const = default;
};

struct HitShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<HitRect> rects;
    bool operator==(const HitShape&) const = default;
};

struct WindowGeometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
    std::chrono::steady_clock::time_point measured_at{};
};

struct PetHitState {
    std::map<std::string, HitShape, std::less<>> shapes;
    std::map<std::string, WindowGeometry, std::less<>> geometry;
    // Whether the hit-test thread last made a window catch the pointer: a
    // new shape or size re-applies its region then.
    std::map<std::string, bool, std::less<>> catching;
    std::uint64_t generation = 0;
};

// The frame the character scale last asked of the pet window (scale.h),
// physical pixels.
struct AskedFrame {
    shell::PhysicalPosition position;
    shell::PhysicalSize size;
    bool operator==(const AskedFrame&) const = default;
};

struct Dock {
    std::atomic<bool> docked{false};
    std::atomic<bool> dragging{false};
};

class PetWindow {
public:
    // `save_clock` times the debounced position save: the steady clock in
    // the program, a test's own where it gives one.
    explicit PetWindow(WaitClock& save_clock = steady_wait_clock());
    ~PetWindow();
    PetWindow(const PetWindow&) = delete;
    PetWindow& operator=(const PetWindow&) = delete;

    Dock dock;
    Guarded<PetHitState> hit;
    Guarded<std::optional<std::chrono::steady_clock::time_point>> last_permission_refresh;
    // Written where the window is resized for the scale (the main thread).
    Guarded<std::optional<AskedFrame>> asked_frame;
    const std::shared_ptr<Sleeper>& sleeper() const { return m_sleeper; }
    // What the debounced position save waits on.
    WaitClock& save_clock;

    // Starts a named thread kept until `stop_and_join`; the operating
    // system's text when it cannot. Refused after the stop.
    Result<> start_thread(std::string name, std::function<void()> body);
    // Wakes every sleep and wait, then joins the threads. Idempotent.
    void stop_and_join();

private:
    std::shared_ptr<Sleeper> m_sleeper;
    std::mutex m_threads_mutex;
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::vector<Running> m_threads;
    bool m_stopped = false;
};

}  // namespace tulv::pet
