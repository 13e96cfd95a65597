#include "shell/page_restart.h"

#include <gtest/gtest.h>

#include <vector>

namespace tulv::shell {
namespace {

using namespace std::chrono_literals;

TEST(PageRestarts, ALimitedNumberWithinAMinute) {
    struct Case {
        const char* name;
        std::vector<std::chrono::seconds> ends;  // when the process ended, from the start
        std::vector<bool> reloaded;
    };
    const Case cases[] = {
        {"one crash", {0s}, {true}},
        {"three in a row", {0s, 1s, 2s}, {true, true, true}},
        {"the fourth within the minute is refused", {0s, 1s, 2s, 3s}, {true, true, true, false}},
        {"a refused end does not count", {0s, 1s, 2s, 3s, 59s, 60s}, {true, true, true, false, false, true}},
        {"spread out, each reloads", {0s, 30s, 61s, 91s, 122s}, {true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        PageRestarts restarts;
        const auto start = std::chrono::steady_clock::time_point{} + 1000s;
        for (std::size_t i = 0; i < c.ends.size(); ++i)
            EXPECT_EQ(restarts.allow(start + c.ends[i]), c.reloaded[i]) << c.name << ", end " << i;
    }
}

}  // namespace
}  // namespace tulv::shell
