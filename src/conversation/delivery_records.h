// The service client's shared records. Reply deliveries are described by the
// same three records wherever they are logged or reported.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tulv::conversation {

enum class DeliveryState { queued, generating, ready, playing, played, failed, cancelled };
enum class ReplyTrigger { user, arrival, summon, outreach, friend_file };

struct ReplySource {
    std::string character_id;
    std::string exchange_id;
    ReplyTrigger trigger = ReplyTrigger::user;
    std::optional<double> expires_at_ms;
};

std::string_view delivery_state_text(DeliveryState state);
std::string_view reply_trigger_text(ReplyTrigger trigger);

nlohmann::json write_delivery_state(DeliveryState state);
nlohmann::json write_reply_trigger(ReplyTrigger trigger);
nlohmann::json write_reply_source(const ReplySource& source);

}  // namespace tulv::conversation
