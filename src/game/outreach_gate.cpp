#include "game/outreach_gate.h"

#include <nlohmann/json.hpp>

namespace tulv::game {

namespace {

std::optional<std::string> first_reason(const OutreachFacts& facts, const std::string& outreach_id) {
    if (const auto since = facts.since_resumed();
        since && std::chrono::duration_cast<std::chrono::seconds>(*since) <= kResumeQuiet)
        return std::string(kJustRestarted);
    auto desktop = facts.on_desktop();
    if (!desktop) return std::string(kCompanionUnreadable);
    if (!desktop->overlay_visible || desktop->quiet) return std::string(kNotOnDesktop);
    if (facts.entrance_holding() || facts.character_is_speaking()) return std::string(kSpeaking);
    if (auto away = facts.away_reason(kAwayLimit)) return "玩家不在电脑前（" + *away + "），这次不主动开口。";
    if (!facts.begin_turn(outreach_id)) return std::string(kBusy);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> outreach_skip_reason(const OutreachFacts& facts, const std::string& outreach_id) {
    const auto held = facts.hold_actions();
    return first_reason(facts, outreach_id);
}

void outreach_gate(const OutreachFacts& facts, const log::Logger& logger, const std::string& outreach_id) {
    // The action lock is already released here: the log line waits for no one.
    auto reason = outreach_skip_reason(facts, outreach_id);
    if (!reason) return;
    // The two keys are in their order as sorted keys too.
    log::log_event(logger, log::LogModule::conversation, log::LogLevel::info, "outreach_skipped", std::nullopt,
                   nlohmann::json{{"outreachId", outreach_id}, {"reason", *reason}});
}

}  // namespace tulv::game
