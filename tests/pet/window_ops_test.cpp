#include "pet/window_ops.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "support/fake_shell.h"
#include "support/poll.h"

namespace tulv::pet {
namespace {

using namespace std::chrono_literals;

std::string show(const Result<WindowFrame>& r) {
    if (!r) return r.error();
    return std::to_string(r->position.x) + "," + std::to_string(r->position.y) + " " + std::to_string(r->size.width) +
           "x" + std::to_string(r->size.height) + " @" + std::to_string(r->scale);
}

// A named thread's read of a window's frame through the main thread; the
// test thread stands in for the main loop with `meanwhile` until the read
// is done (or for at most 10 s).
Result<WindowFrame> read_frame(testing::FakeShell& shell, const std::shared_ptr<Sleeper>& sleeper,
                               std::string label, const std::function<void()>& meanwhile) {
    auto ops = main_hop_window_ops(shell, sleeper);
    std::optional<Result<WindowFrame>> got;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        got = ops->frame(label);
        done = true;
    });
    EXPECT_TRUE(tulv::testing::wait_until([&] { return done.load(); }, 10s, [&] {
        meanwhile();
        tulv::testing::sleep_a_little();
    }));
    sleeper->stop();
    reader.join();
    return *got;
}

TEST(PetWindowOps, AThreadReadsAWindowsFrameThroughTheMainThread) {
    struct Case {
        const char* label;
        std::string want;
    };
    const Case cases[] = {
        {"pet", "1000,400 540x640 @2.000000"},
        {"chat", "找不到窗口 chat。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::FakeShell shell;
        auto& pet = shell.windows["pet"];
        pet.position = {1000, 400};
        pet.size = {540, 640};
        pet.scale = 2.0;
        EXPECT_EQ(show(read_frame(shell, std::make_shared<Sleeper>(), c.label, [&] { shell.drain_main(); })), c.want);
    }
}

TEST(PetWindowOps, TheStopEndsAWaitTheMainThreadNeverAnswers) {
    testing::FakeShell shell;
    shell.windows["pet"];
    auto sleeper = std::make_shared<Sleeper>();
    // The main thread never runs the posted read; the stop ends the wait.
    EXPECT_EQ(show(read_frame(shell, sleeper, "pet", [&] { sleeper->stop(); })), std::string(kStopping));
    // The read left behind still runs harmlessly once the loop gets to it.
    shell.drain_main();
}

}  // namespace
}  // namespace tulv::pet
