#include "conversation/turn_slot.h"

#include <gtest/gtest.h>

namespace tulv::conversation::turn_slot {
namespace {

TEST(TakePending, JoinsTextsAndKeepsTheLastDeliveryId) {
    using M = PendingMessage;
    struct Case { std::string name; std::deque<M> pending; std::optional<M> want; };
    const Case cases[] = {
        {"nothing waits", {}, std::nullopt},
        {"one message", {M{"a", std::nullopt}}, M{"a", std::nullopt}},
        {"three, only the second with a file", {M{"a", std::nullopt}, M{"b", "f2"}, M{"c", std::nullopt}}, M{"a\nb\nc", "f2"}},
        {"the last id wins", {M{"a", "f1"}, M{"b", "f2"}}, M{"a\nb", "f2"}},
        {"empty texts keep their lines", {M{"", std::nullopt}, M{"", std::nullopt}}, M{"\n", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TurnSlot slot;
        slot.pending = c.pending;
        EXPECT_EQ(take_pending(slot), c.want);
        EXPECT_TRUE(slot.pending.empty());
    }
}

}  // namespace
}  // namespace tulv::conversation::turn_slot
