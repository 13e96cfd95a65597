#include "conversation/delivery_records.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "base/json.h"

namespace tulv::conversation {
namespace {

TEST(DeliveryRecords, StatesAndTriggersHaveTheirNames) {
    const std::pair<DeliveryState, std::string_view> states[] = {
        {DeliveryState::queued, "queued"},   {DeliveryState::generating, "generating"},
        {DeliveryState::ready, "ready"},     {DeliveryState::playing, "playing"},
        {DeliveryState::played, "played"},   {DeliveryState::failed, "failed"},
        {DeliveryState::cancelled, "cancelled"}};
    for (const auto& [state, text] : states) EXPECT_EQ(write_delivery_state(state), text);
    const std::pair<ReplyTrigger, std::string_view> triggers[] = {
        {ReplyTrigger::user, "user"}, {ReplyTrigger::arrival, "arrival"}, {ReplyTrigger::summon, "summon"},
        {ReplyTrigger::outreach, "outreach"}, {ReplyTrigger::friend_file, "friend_file"}};
    for (const auto& [trigger, text] : triggers) EXPECT_EQ(write_reply_trigger(trigger), text);
}

TEST(DeliveryRecords, SourceAlwaysWritesAllFourMembers) {
    struct Case { std::optional<double> expires; std::string want; };
    const Case cases[] = {
        {std::nullopt, R"({"character_id":"c","exchange_id":"","expires_at_ms":null,"trigger":"summon"})"},
        {1000.0, R"({"character_id":"c","exchange_id":"","expires_at_ms":1000.0,"trigger":"summon"})"},
        {1.5, R"({"character_id":"c","exchange_id":"","expires_at_ms":1.5,"trigger":"summon"})"},
        {std::numeric_limits<double>::infinity(),
         R"({"character_id":"c","exchange_id":"","expires_at_ms":null,"trigger":"summon"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_io::write_compact(write_reply_source({"c", "", ReplyTrigger::summon, c.expires})), c.want);
}

}  // namespace
}  // namespace tulv::conversation
