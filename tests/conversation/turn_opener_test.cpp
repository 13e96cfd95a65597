#include "conversation/turn_opener.h"

#include <gtest/gtest.h>

#include "conversation/turn_request.h"

namespace tulv::conversation::turn_opener {
namespace {

using turn_slot::PendingMessage;

std::string show(const TurnOpener& opener) {
    struct Visit {
        std::string operator()(const Message& m) const { return "message " + m.text; }
        std::string operator()(const MessageWithFile& m) const { return "message+" + m.delivery_id + " " + m.text; }
        std::string operator()(const Arrival&) const { return "arrival"; }
        std::string operator()(const Summon&) const { return "summon"; }
        std::string operator()(const Outreach& o) const { return "outreach " + o.text; }
        std::string operator()(const FriendFile& f) const { return "friend file " + f.delivery_id; }
    };
    return std::visit(Visit{}, opener);
}

TEST(MergePending, LaterMessagesJoinTheTurnAndTheirFileWins) {
    struct Case {
        std::string name;
        TurnOpener opener;
        PendingMessage later;
        std::string want;
    };
    const Case cases[] = {
        {"plain after plain", Message{"a"}, {"b\nc", std::nullopt}, "message a\nb\nc"},
        {"a file joins a plain message", Message{"a"}, {"b", "f2"}, "message+f2 a\nb"},
        {"a message keeps its file", MessageWithFile{"a", "f1"}, {"b", std::nullopt}, "message+f1 a\nb"},
        {"the later file replaces it", MessageWithFile{"a", "f1"}, {"b", "f2"}, "message+f2 a\nb"},
        {"a summon is not a message", Summon{}, {"b", "f2"}, "summon"},
        {"nor is an outreach", Outreach{"hi"}, {"b", std::nullopt}, "outreach hi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(merge_pending(c.opener, c.later)), c.want);
    }
}

TEST(TurnOpener, TriggerInputAndFileOfEachOpener) {
    namespace tr = conversation::turn_request;
    struct Case {
        TurnOpener opener;
        conversation::ReplyTrigger trigger;
        std::string input;  // the request's "input" as JSON
        std::optional<std::string> delivery;
    };
    using T = conversation::ReplyTrigger;
    const Case cases[] = {
        {Message{"你好"}, T::user, R"({"kind":"said","text":"你好"})", std::nullopt},
        {MessageWithFile{"看", "d1"}, T::user, R"({"kind":"said","text":"看"})", "d1"},
        {Arrival{}, T::arrival, R"({"kind":"arrival"})", std::nullopt},
        {Summon{}, T::summon, R"({"kind":"summon"})", std::nullopt},
        {Outreach{"想你"}, T::outreach, R"({"kind":"outreach","outreach":"想你"})", std::nullopt},
        {FriendFile{"d2"}, T::friend_file, R"({"kind":"friend_file","delivery":"d2"})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(show(c.opener));
        EXPECT_EQ(trigger_of(c.opener), c.trigger);
        tr::TurnRequest request;
        request.input = turn_input(c.opener);
        // The writer keeps the key order; the input comes first.
        EXPECT_TRUE(tr::write_turn_request(request).starts_with(R"({"input":)" + c.input + ","))
            << tr::write_turn_request(request);
        EXPECT_EQ(accompanied_delivery(c.opener), c.delivery);
        EXPECT_EQ(message_text(c.opener).has_value(), c.trigger == T::user);
    }
}

}  // namespace
}  // namespace tulv::conversation::turn_opener
