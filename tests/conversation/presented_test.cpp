#include "conversation/presented.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "conversation/replies_env.h"
#include "support/fake_http.h"

namespace tulv::conversation::presented {
namespace {

using nlohmann::json;

class PresentedTest : public ::testing::Test {
protected:
    Presented make(Result<std::vector<std::string>> receipt) {
        PostReceipt post = [this, receipt](std::string character, std::string turn)
            -> Task<Result<std::vector<std::string>>> {
            posted.emplace_back(character + "/" + turn);
            co_return receipt;
        };
        Sleep sleep = [this](std::chrono::seconds d) -> Task<void> {
            slept.push_back(d);
            co_return;
        };
        return Presented(env.logger, env.companion, env.replies.emit(), post, sleep);
    }

    testing::RepliesEnv env;
    std::vector<std::string> posted;
    std::vector<std::chrono::seconds> slept;
};

TEST_F(PresentedTest, ReceiptOutcomes) {
    struct Case {
        std::string name;
        Result<std::vector<std::string>> receipt;
        std::vector<std::string> events;
        std::string level;
        json error;
    };
    const Case cases[] = {
        {"told files", std::vector<std::string>{"f1", "f2"}, {"friend-files-told"}, "info", nullptr},
        {"nothing told", std::vector<std::string>{}, {}, "info", nullptr},
        {"failed", fail("说出口回执没有送到网关。"), {}, "error", "说出口回执没有送到网关。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::RepliesEnv local;
        std::vector<std::string> local_posted;
        PostReceipt post = [&, receipt = c.receipt](std::string character, std::string turn)
            -> Task<Result<std::vector<std::string>>> {
            local_posted.emplace_back(character + "/" + turn);
            co_return receipt;
        };
        Sleep no_sleep = [](std::chrono::seconds) -> Task<void> { co_return; };
        Presented presented(local.logger, local.companion, local.replies.emit(), post, no_sleep);
        testing::run_task(presented.turn_presented("turn-1", "char-1"));
        EXPECT_EQ(local_posted, (std::vector<std::string>{"char-1/turn-1"}));
        EXPECT_EQ(local.event_names(), c.events);
        if (!c.events.empty()) {
            EXPECT_EQ(local.events[0].second, json::parse(R"({"ids":["f1","f2"]})"));
        }
        const auto lines = local.logged("conversation", "turn_presented");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["level"], c.level);
        EXPECT_EQ(lines[0]["requestId"], "turn-1");
        EXPECT_EQ(lines[0]["data"], (json{{"characterId", "char-1"}, {"error", c.error}}));
    }
}

TEST_F(PresentedTest, OptionsAreWithdrawnOnlyWhileStillShown) {
    struct Case {
        std::string name;
        std::vector<std::string> shown;
        bool poisoned;
        std::vector<std::string> want;
        std::uint64_t published;
    };
    const Case cases[] = {
        {"same options: cleared", {"a", "b"}, false, {}, 1},
        {"newer options: kept", {"c"}, false, {"c"}, 0},
        {"same texts in another order: kept", {"b", "a"}, false, {"b", "a"}, 0},
        {"already cleared: nothing to do", {}, false, {}, 0},
        {"broken state: unchanged", {"a", "b"}, true, {"a", "b"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        slept.clear();
        env.companion.state.reply_options = c.shown;
        env.companion.poisoned = c.poisoned;
        const auto revision = env.companion.revision;
        auto presented = make(std::vector<std::string>{});
        testing::run_task(presented.state_refresh({"a", "b"}));
        EXPECT_EQ(slept, (std::vector<std::chrono::seconds>{std::chrono::seconds(300)}));
        EXPECT_EQ(env.companion.state.reply_options, c.want);
        EXPECT_EQ(env.companion.revision - revision, c.published);
    }
}

}  // namespace
}  // namespace tulv::conversation::presented
