#include "conversation/delivery.h"

#include <gtest/gtest.h>

namespace tulv::conversation::delivery {
namespace {

using S = DeliveryState;
constexpr S kAll[] = {S::queued, S::generating, S::ready, S::playing, S::played, S::failed, S::cancelled};

TEST(DeliveryStateMachine, AllowedChanges) {
    // Row: from; the letters of the states it may go to (q g r p P f c).
    struct Case { S from; std::string_view to; };
    const Case cases[] = {
        {S::queued, "qgPfc"}, {S::generating, "rfc"}, {S::ready, "pPfc"}, {S::playing, "Pfc"},
        {S::played, ""},      {S::failed, ""},        {S::cancelled, ""},
    };
    const std::string_view letters = "qgrpPfc";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(conversation::delivery_state_text(c.from)));
        std::string got;
        for (std::size_t i = 0; i < 7; ++i)
            if (change_allowed(c.from, kAll[i])) got += letters[i];
        EXPECT_EQ(got, c.to);
        EXPECT_EQ(is_final(c.from), c.to.empty());
    }
}

TEST(DeliveryStateMachine, WhatTheDiagnosticsAreTold) {
    struct Case { S to; std::optional<std::string_view> reason; std::string want; };
    const Case cases[] = {
        {S::queued, std::nullopt, "-/-"},
        {S::generating, std::nullopt, "generation/-"},
        {S::ready, std::nullopt, "-/-"},
        {S::playing, "player_advancing", "playback/-"},
        {S::played, "player_completed_not_proof_of_hearing", "playback/-"},
        {S::played, "text_reply", "playback/-"},
        {S::failed, "playback_failed", "playback/-"},
        {S::failed, "generation_failed", "-/-"},
        {S::cancelled, "observation_expired", "expired/observation_expired"},
        {S::cancelled, "earlier_segment_failed", "cancelled/earlier_segment_failed"},
        {S::cancelled, "user_interrupted", "cancelled/user_interrupted"},
        {S::cancelled, "new_user_input", "cancelled/new_user_input"},
        {S::cancelled, "observation_stopped", "cancelled/observation_stopped"},
        {S::cancelled, "mode_config_or_character_changed", "cancelled/mode_config_or_character_changed"},
        {S::cancelled, "something_else", "cancelled/-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(std::string(diagnostic_stage(c.to, c.reason).value_or("-")) + "/" +
                      std::string(diagnostic_reason(c.reason).value_or("-")),
                  c.want);
    }
}

TEST(DeliveryRing, TrimsOnlyFinishedRecords) {
    struct Case { std::string name; std::vector<S> before; std::size_t want_size; std::string want_first; };
    std::vector<S> finished(96, S::played);
    std::vector<S> busy(97, S::generating);
    std::vector<S> mixed(97, S::queued);
    mixed[3] = S::failed;
    mixed[50] = S::cancelled;
    const Case cases[] = {
        {"96 finished: the oldest goes", finished, 96, "r1"},
        {"97 under way: nothing goes", busy, 98, "r0"},
        {"two finished among 97: both go", mixed, 96, "r0"},
        {"95 records: nothing goes", std::vector<S>(95, S::played), 96, "r0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DeliveryRecord> records;
        for (std::size_t i = 0; i < c.before.size(); ++i)
            records.push_back(DeliveryRecord{"r" + std::to_string(i), {}, "", c.before[i], std::nullopt});
        append_record(records, DeliveryRecord{"new", {}, "", S::queued, std::nullopt});
        EXPECT_EQ(records.size(), c.want_size);
        EXPECT_EQ(records.front().id, c.want_first);
        EXPECT_EQ(records.back().id, "new");
    }
}

}  // namespace
}  // namespace tulv::conversation::delivery
