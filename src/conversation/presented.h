// What follows a said line: the turn-presented task tells the service that
// the turn reached the player and passes the friend files it told about on to
// the windows; the state refresh withdraws the line's answer options when the
// player has not used them within five minutes. Each task runs once on the
// shared runtime, independent of whoever started it; `Presented` is owned by
// the application object and must outlive the tasks it starts.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/async.h"
#include "log/logger.h"
#include "conversation/replies.h"
#include "base/runtime.h"
#include "base/result.h"

namespace tulv::conversation::presented {

inline constexpr std::chrono::seconds kOptionsLifetime{300};

// Posts the said receipt of (character id, turn id): the told friend-file ids.
using PostReceipt = std::function<Task<Result<std::vector<std::string>>>(std::string character_id, std::string turn_id)>;
// Waits that long; tests pass one that returns at once.
using Sleep = std::function<Task<void>(std::chrono::seconds)>;

// The real wait, on a timer of the awaiting task's executor.
Sleep timer_sleep();

class Presented {
public:
    Presented(log::Logger logger, Companion& companion, EmitEvent emit, PostReceipt post_receipt, Sleep sleep);
    Presented(const Presented&) = delete;
    Presented& operator=(const Presented&) = delete;

    Task<void> turn_presented(std::string turn_id, std::string character_id);
    Task<void> state_refresh(std::vector<std::string> options);

    TaskHandle spawn_turn_presented(Executor executor, std::string turn_id, std::string character_id);
    TaskHandle spawn_state_refresh(Executor executor, std::vector<std::string> options);

private:
    log::Logger m_logger;
    Companion& m_companion;
    EmitEvent m_emit;
    PostReceipt m_post_receipt;
    Sleep m_sleep;
};

}  // namespace tulv::conversation::presented
