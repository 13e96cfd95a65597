#include "app/friend_calls.h"

#include <utility>

#include "conversation/chat_message.h"
#include "conversation/context.h"
#include "conversation/turn_opener.h"
#include "conversation/turn_runner.h"

namespace tulv::app {

Result<> FriendCalls::accept_said(std::string_view said, std::string delivery) {
    return conversation::chat_message::accept_chat_message(m_conversation, said, std::move(delivery));
}

bool FriendCalls::open_file_turn(std::string delivery) {
    return conversation::turn_runner::update_companion_state(m_conversation,
                                                             conversation::turn_opener::FriendFile{std::move(delivery)});
}

}  // namespace tulv::app
