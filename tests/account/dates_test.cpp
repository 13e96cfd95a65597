#include "account/dates.h"

#include <gtest/gtest.h>

namespace tulv::account {
namespace {

TEST(UnixSeconds, TruncatesAndGivesZeroBefore1970) {
    using namespace std::chrono;
    EXPECT_EQ(unix_seconds(system_clock::time_point(milliseconds(1'700'000'000'999))), 1'700'000'000u);
    EXPECT_EQ(unix_seconds(system_clock::time_point(seconds(-5))), 0u);
    EXPECT_GT(unix_seconds_now(), 1'700'000'000u);
}

}  // namespace
}  // namespace tulv::account
