// The pet window's named threads: whatever a thread's body throws ends that
// one thread, in the log, and never the program; the other threads and the
// join at the exit go on as before.
#include "pet/pet_window.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "log/logger.h"
#include "support/test_helpers.h"

namespace tulv::pet {
namespace {

using nlohmann::json;

std::vector<json> logged(const testing::ProcessLogTail& tail, std::string_view event) {
    log::flush_log();
    std::vector<json> out;
    for (const auto& line : tail.lines()) {
        auto record = json::parse(line, nullptr, false);
        if (!record.is_discarded() && record.value("event", "") == event) out.push_back(record["data"]);
    }
    return out;
}

TEST(PetThreads, AThreadThatThrowsEndsAloneAndIsLogged) {
    struct Case {
        std::string name;
        std::function<void()> body;
        std::string error;
    };
    const Case cases[] = {
        {"pet-dock", [] { throw std::runtime_error("window gone"); }, "window gone"},
        {"pet-hit", [] { throw 7; }, "unknown"},
    };
    const testing::ProcessLogTail tail;
    PetWindow window;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(window.start_thread(c.name, c.body));
        // A thread started after the failure still runs.
        std::promise<void> ran;
        auto later = ran.get_future();
        ASSERT_TRUE(window.start_thread("pet-dock-follow", [&ran] { ran.set_value(); }));
        EXPECT_EQ(later.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    window.stop_and_join();
    // The failed threads run side by side: their lines come in either order.
    std::set<std::pair<std::string, std::string>> failed, want;
    for (const auto& data : logged(tail, "pet_thread_failed")) failed.emplace(data.value("thread", ""), data.value("error", ""));
    for (const auto& c : cases) want.emplace(c.name, c.error);
    EXPECT_EQ(failed, want);
}

}  // namespace
}  // namespace tulv::pet
