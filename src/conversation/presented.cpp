#include "conversation/presented.h"

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

namespace tulv::conversation::presented {
namespace {

using log::LogLevel;
using log::LogModule;
using nlohmann::json;

}  // namespace

Sleep timer_sleep() {
    return [](std::chrono::seconds duration) { return sleep_for(duration); };
}

Presented::Presented(log::Logger logger, Companion& companion, EmitEvent emit, PostReceipt post_receipt,
                     Sleep sleep)
    : m_logger(std::move(logger)),
      m_companion(companion),
      m_emit(std::move(emit)),
      m_post_receipt(std::move(post_receipt)),
      m_sleep(std::move(sleep)) {}

Task<void> Presented::turn_presented(std::string turn_id, std::string character_id) {
    auto told = co_await m_post_receipt(character_id, turn_id);
    if (told && !told->empty() && m_emit) (void)m_emit("friend-files-told", json{{"ids", *told}}, std::nullopt);
    log::log_event(m_logger, LogModule::conversation, told ? LogLevel::info : LogLevel::error, "turn_presented",
                       turn_id,
                       json{{"characterId", character_id}, {"error", told ? json(nullptr) : json(told.error())}});
}

// Compares and clears under one lock, so options offered in between by a
// newer line are never withdrawn by this older refresh.
Task<void> Presented::state_refresh(std::vector<std::string> options) {
    co_await m_sleep(kOptionsLifetime);
    (void)m_companion.update([&](CompanionReplyState& s) {
        if (s.reply_options != options) return false;
        s.reply_options.clear();
        return true;
    });
}

TaskHandle Presented::spawn_turn_presented(Executor executor, std::string turn_id, std::string character_id) {
    return spawn(std::move(executor), turn_presented(std::move(turn_id), std::move(character_id)), "turn_presented");
}

TaskHandle Presented::spawn_state_refresh(Executor executor, std::vector<std::string> options) {
    return spawn(std::move(executor), state_refresh(std::move(options)), "state_refresh");
}

}  // namespace tulv::conversation::presented
