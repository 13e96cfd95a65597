#include "os/descriptors.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace tulv::os {
namespace {

// The start raises a lowered soft limit to the hard one, and the reserve is
// counted from the soft limit in force.
TEST(Descriptors, RaisesTheSoftLimitAndKeepsTheReserve) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_GT(before.rlim_max, kReservedDescriptors + 64) << "the hard limit leaves no room for the test";
    rlimit low = before;
    low.rlim_cur = kReservedDescriptors + 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    EXPECT_TRUE(descriptors_nearly_spent(64));
    EXPECT_FALSE(descriptors_nearly_spent(63));
    const auto raised = raise_descriptor_limit();
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_TRUE(raised.has_value()) << raised.error();
    EXPECT_EQ(*raised, static_cast<std::uint64_t>(before.rlim_max));
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    if (after.rlim_cur != RLIM_INFINITY) {
        EXPECT_FALSE(descriptors_nearly_spent(64));
    }
}

}  // namespace
}  // namespace tulv::os
