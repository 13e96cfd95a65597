#include "conversation/stale_generation.h"

#include <gtest/gtest.h>

namespace tulv::conversation {
namespace {

double at_1000() { return 1000.0; }

TEST(StaleGeneration, OnlyTheActiveReplyPastItsExpiryIsStale) {
    using conversation::reply_queue::ActiveSegment;
    using conversation::reply_queue::ReplyQueue;
    struct Case {
        std::optional<std::string> active_id;
        std::optional<std::string> asked;
        bool has_active;
        bool has_source;
        std::optional<double> expires;
        bool stale;
    };
    const Case cases[] = {
        {"r1", "r1", true, true, 999.5, true},
        {"r1", "r1", true, true, 1000.0, false},  // equal is not past
        {"r1", "R1", true, true, 0.0, false},     // ids compare byte for byte
        {"r1", " r1", true, true, 0.0, false},
        {std::nullopt, "r1", true, true, 0.0, false},
        {std::nullopt, std::nullopt, true, true, 0.0, true},
        {"r1", "r1", false, true, 0.0, false},    // no current delivery
        {"r1", "r1", true, false, 0.0, false},    // a delivery without a source never expires
        {"r1", "r1", true, true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        ReplyQueue queue;
        queue.active_reply_id = c.active_id;
        if (c.has_active) {
            queue.active = ActiveSegment{};
            if (c.has_source) {
                conversation::ReplySource source;
                source.expires_at_ms = c.expires;
                queue.active->segment.source = source;
            }
        }
        EXPECT_EQ(pending_reply_expired(queue, c.asked, &at_1000), c.stale)
            << c.active_id.value_or("-") << " " << c.asked.value_or("-");
    }
}

}  // namespace
}  // namespace tulv::conversation
