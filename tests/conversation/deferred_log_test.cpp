#include "conversation/deferred_log.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/test_helpers.h"

namespace tulv::conversation {
namespace {

using nlohmann::json;

struct LogFixture {
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        log::flush_log();
        const auto path = root / "work/logs/conversation.jsonl";
        if (!std::filesystem::exists(path)) return out;
        for (const auto& line : testing::read_lines(path)) out.push_back(json::parse(line)["event"]);
        return out;
    }
    void line(std::string_view event) {
        conversation::log_event(logger, log::LogModule::conversation, log::LogLevel::info, event, std::nullopt, json::object());
    }

    testing::TempDir root;
    log::Logger logger{root / "work/logs", "session"};
};

// Lines logged while a lock is held wait for the scope's end, in their order;
// other threads and lines outside a scope are not held back.
TEST(DeferLog, HeldLinesFollowTheScopeInTheirOrder) {
    LogFixture f;
    f.line("before");
    {
        DeferLog held;
        f.line("first held");
        std::thread([&f] { f.line("other thread"); }).join();
        {
            DeferLog inner;
            f.line("inner held");
        }
        f.line("second held");
        EXPECT_EQ(f.events(), (std::vector<std::string>{"before", "other thread"}));
    }
    f.line("after");
    EXPECT_EQ(f.events(), (std::vector<std::string>{"before", "other thread", "first held", "inner held",
                                                    "second held", "after"}));
}

}  // namespace
}  // namespace tulv::conversation
