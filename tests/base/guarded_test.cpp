#include "base/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace tulv {
namespace {

TEST(Guarded, AnExceptionWhileHeldPoisonsOrdinaryLocks) {
    Guarded<std::vector<int>> value;
    value.lock().value()->push_back(1);
    try {
        auto held = value.lock().value();
        held->push_back(2);
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(value.lock().has_value());
    EXPECT_FALSE(value.try_lock().has_value());
    // Users that tolerate a half-changed value still get it.
    EXPECT_EQ(value.lock_ignoring_poison()->size(), 2u);
}

TEST(Guarded, TryLockNeverWaits) {
    Guarded<int> value(7);
    auto held = value.lock().value();
    EXPECT_FALSE(value.try_lock().has_value());
}

TEST(Guarded, ExceptionsCaughtInsideTheScopeDoNotPoison) {
    Guarded<int> value(0);
    {
        auto held = value.lock().value();
        try {
            throw std::runtime_error("handled");
        } catch (const std::runtime_error&) {
        }
        *held = 1;
    }
    ASSERT_TRUE(value.lock().has_value());
    EXPECT_EQ(*value.lock().value(), 1);
}

}  // namespace
}  // namespace tulv
