// What a friend's delivery asks of the conversation (friends/context.h), on
// the conversation's record, made before friends' own and alive as long.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "friends/context.h"

namespace tulv::conversation {
struct Context;
}

namespace tulv::app {

class FriendCalls final : public friends::DeliveryTalk {
public:
    explicit FriendCalls(conversation::Context& conversation) : m_conversation(conversation) {}

    Result<> accept_said(std::string_view said, std::string delivery) override;
    bool open_file_turn(std::string delivery) override;

private:
    conversation::Context& m_conversation;
};

}  // namespace tulv::app
