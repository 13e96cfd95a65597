// The screenshot tool's tests' application: the real runtime and command
// router on the fake shell, a fake grabber of the monitors the test lists,
// and a hand-run clock for the watchdog (waits of a second or more wait for
// the test; shorter pauses pass at once and are recorded).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "base/clock.h"
#include "base/runtime.h"
#include "base/wake.h"
#include "capture/capture.h"
#include "capture/session.h"
#include "log/logger.h"
#include "os/pointer.h"
#include "os/screen_grab.h"
#include "pet/window_events.h"
#include "support/in_process_app.h"
#include "support/test_helpers.h"

namespace tulv::capture {

// What the grabbers did, in order: "freeze <count>", "grab <index>",
// "thaw <index>", and "end" when one went away.
struct GrabberLog {
    void note(std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Each display's pixels are one colour: red = its index × 40 + 10.
class FakeGrabber : public os::ScreenGrabber {
public:
    FakeGrabber(std::vector<os::Monitor> monitors, std::optional<std::string> fails, std::shared_ptr<GrabberLog> log)
        : m_monitors(std::move(monitors)), m_fails(std::move(fails)), m_log(std::move(log)) {}
    ~FakeGrabber() override { m_log->note("end"); }
    FakeGrabber(const FakeGrabber&) = delete;
    FakeGrabber& operator=(const FakeGrabber&) = delete;
    Result<> freeze(const std::vector<os::Monitor>& monitors) override {
        m_log->note("freeze " + std::to_string(monitors.size()));
        return {};
    }
    void thaw(std::size_t index) override { m_log->note("thaw " + std::to_string(index)); }
    Result<std::vector<os::Monitor>> monitors() override { return m_monitors; }
    Result<std::optional<os::Area>> window_area(std::uint64_t) override { return std::optional<os::Area>(); }
    Result<os::GrabbedScreen> grab(const os::Monitor& m) override {
        if (m_fails) return fail(*m_fails);
        std::size_t index = 0;
        while (index < m_monitors.size() && !(m_monitors[index] == m)) ++index;
        m_log->note("grab " + std::to_string(index));
        const std::uint32_t w = std::max<std::uint32_t>(1, m.width), h = std::max<std::uint32_t>(1, m.height);
        os::GrabbedScreen out{m.x, m.y, w, h, {}};
        out.rgba.resize(std::size_t(w) * h * 4);
        for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
            out.rgba[i] = std::uint8_t(index * 40 + 10);
            out.rgba[i + 3] = 255;
        }
        return out;
    }

private:
    std::vector<os::Monitor> m_monitors;
    std::optional<std::string> m_fails;
    std::shared_ptr<GrabberLog> m_log;
};

// Opens a grabber of the monitors the test lists at that moment.
class FakeGrabbers final : public os::ScreenGrabbers {
public:
    FakeGrabbers(const std::vector<os::Monitor>& monitors, const std::optional<std::string>& fails,
                 const std::shared_ptr<GrabberLog>& log)
        : m_monitors(monitors), m_fails(fails), m_log(log) {}
    std::unique_ptr<os::ScreenGrabber> open_grabber() override {
        return std::make_unique<FakeGrabber>(m_monitors, m_fails, m_log);
    }

private:
    const std::vector<os::Monitor>& m_monitors;
    const std::optional<std::string>& m_fails;
    const std::shared_ptr<GrabberLog>& m_log;
};

// A pointer at the cursor the test sets at that moment; none: the pointer
// cannot be read.
class FakeCursor final : public os::Pointers {
public:
    explicit FakeCursor(const std::optional<std::pair<int, int>>& cursor) : m_cursor(cursor) {}
    Result<std::unique_ptr<os::Pointer>> open_pointer() override {
        struct At final : os::Pointer {
            explicit At(std::optional<std::pair<int, int>> at) : at(at) {}
            Result<os::PointerReading> read() override {
                if (!at) return fail("无法读取鼠标位置。");
                return os::PointerReading{at->first, at->second, false};
            }
            std::optional<std::pair<int, int>> at;
        };
        return std::unique_ptr<os::Pointer>(std::make_unique<At>(m_cursor));
    }

private:
    const std::optional<std::pair<int, int>>& m_cursor;
};

// Time stands still: a wait lasts what it asks for, from the one instant.
class HandClock final : public WaitClock {
public:
    std::chrono::steady_clock::time_point now() override { return {}; }
    Task<void> sleep_until(std::chrono::steady_clock::time_point at) override {
        const auto d = at - now();
        if (d < std::chrono::seconds(1)) {
            std::lock_guard lock(m_mutex);
            m_pauses.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
            co_return;
        }
        auto wake = std::make_shared<WakeAll>();
        auto ticket = wake->listen(co_await asio::this_coro::executor);
        {
            std::lock_guard lock(m_mutex);
            m_sleepers.push_back(wake);
        }
        co_await ticket->wait(std::nullopt);
    }
    std::size_t sleepers() {
        std::lock_guard lock(m_mutex);
        return m_sleepers.size();
    }
    // Ends the n-th long wait.
    void pass(std::size_t n) {
        std::lock_guard lock(m_mutex);
        m_sleepers.at(n)->notify_all();
    }
    std::vector<std::chrono::milliseconds> pauses() {
        std::lock_guard lock(m_mutex);
        return m_pauses;
    }

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<WakeAll>> m_sleepers;
    std::vector<std::chrono::milliseconds> m_pauses;
};

struct CaptureFixture : ::testing::Test {
    void SetUp() override {
        program = std::make_unique<testing::InProcessApp>(
            root.path(), nullptr, [this](testing::InProcessApp&, testing::AppGiven& given) {
                given.platform.capture = {&grabbers, &pointers};
                given.parts.capture_clock = clock;
            });
        app = program->app.get();
        program->install_router([] { return true; });
        // As the program does: a destroyed pin window drops its pin.
        pet::install_window_events(*app->contexts().pet);
    }
    void TearDown() override {
        if (program) program->stop();
    }

    bool start(CaptureMode mode = CaptureMode::area) { return program->run(take_screen_capture(*app->contexts().capture, mode)); }

    std::vector<std::string> labels_with(std::string_view prefix) {
        std::vector<std::string> out;
        for (const auto& [label, w] : program->shell.windows)
            if (label.starts_with(prefix)) out.push_back(label);
        return out;
    }
    std::string url_of(const std::string& label) { return program->shell.windows.at(label).options.url; }
    bool session_open() { return (**app->capture().session.lock()).has_value(); }
    std::uint64_t ready_count() { return (**app->capture().session.lock())->ready; }
    std::size_t calls_with(std::string_view start) {
        std::lock_guard lock(program->shell.record_mutex);
        return std::size_t(std::ranges::count_if(program->shell.calls,
                                                 [&](const std::string& c) { return c.starts_with(start); }));
    }
    std::string remember(const std::string& label, double x, double y, double w, double h) {
        return program->invoke(label, "capture_remember", {{"x", x}, {"y", y}, {"width", w}, {"height", h}});
    }
    std::size_t watchdogs() {
        const auto names = running_task_names(program->runtime.executor());
        return std::size_t(std::ranges::count(names, std::string("capture_watchdog")));
    }
    std::vector<nlohmann::json> logged(std::string_view event) {
        log::flush_log();
        std::vector<nlohmann::json> out;
        const auto path = root.path() / "work/logs/app.jsonl";
        if (!std::filesystem::exists(path)) return out;
        for (const auto& line : testing::read_lines(path)) {
            if (line.empty()) continue;
            auto entry = nlohmann::json::parse(line);
            if (entry.value("event", "") == event) out.push_back(std::move(entry));
        }
        return out;
    }

    testing::TempDir root;
    std::unique_ptr<testing::InProcessApp> program;
    app::App* app = nullptr;
    std::vector<os::Monitor> monitors = {{"A", 0, 0, 1920, 1080, true}, {"B", 1920, 0, 1280, 1024, false}};
    std::optional<std::string> grab_error;
    std::shared_ptr<GrabberLog> grabber_log = std::make_shared<GrabberLog>();
    std::optional<std::pair<int, int>> cursor = std::pair{100, 100};
    FakeGrabbers grabbers{monitors, grab_error, grabber_log};
    FakeCursor pointers{cursor};
    // Shared with the application, which goes after this member.
    std::shared_ptr<HandClock> clock = std::make_shared<HandClock>();
};

// A rendered body: width × height pixels of one colour.
inline std::string rendered(std::uint32_t width, std::uint32_t height, char red = 'r') {
    std::string out;
    for (const std::uint32_t v : {width, height})
        for (int shift = 0; shift < 32; shift += 8) out.push_back(char((v >> shift) & 0xff));
    for (std::uint64_t i = 0; i < std::uint64_t(width) * height; ++i) out += std::string{red, 'g', 'b', '\xff'};
    return out;
}

}  // namespace tulv::capture
