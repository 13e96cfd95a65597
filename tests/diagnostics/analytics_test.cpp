#include "diagnostics/analytics.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_helpers.h"

namespace tulv::diagnostics::analytics {
namespace {

using nlohmann::json;

std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

json entries(int count) {
    json params = json::object();
    for (int i = 0; i < count; ++i) params["k" + std::to_string(i)] = i;
    return params;
}

TEST(PageEvent, TheNameListAndTheParameterRules) {
    const std::string unknown = "error: 未知的统计事件。";
    const std::string invalid = "error: 统计事件的参数无效。";
    struct Case {
        std::string name;
        std::string event;
        json params;
        std::string want;
    };
    const Case cases[] = {
        {"login, no parameters", "login", json::object(), "ok"},
        {"every kind of value", "message_sent",
         json{{"character", "c1"}, {"n", 3}, {"minus", -2}, {"ratio", 0.5}, {"first", true}}, "ok"},
        {"sign_up", "sign_up", json{{"method", "email"}}, "ok"},
        {"character_chosen", "character_chosen", json{{"character", "c1"}}, "ok"},
        {"a name outside the list", "page_view", json::object(), unknown},
        {"names compare exactly", "Login", json::object(), unknown},
        {"the name is checked first", "page_view", json{{"session_id", 1}}, unknown},
        {"20 entries", "login", entries(20), "ok"},
        {"21 entries", "login", entries(21), invalid},
        {"key with a hyphen", "login", json{{"item-id", 1}}, invalid},
        {"empty key", "login", json{{"", 1}}, invalid},
        {"key of 40 bytes", "login", json{{std::string(40, 'k'), 1}}, "ok"},
        {"key of 41 bytes", "login", json{{std::string(41, 'k'), 1}}, invalid},
        {"key beyond ASCII", "login", json{{"schlüssel", 1}}, invalid},
        {"letters, digits and underscores", "login", json{{"Item_ID_2", 1}}, "ok"},
        {"null value", "login", json{{"a", nullptr}}, invalid},
        {"array value", "login", json{{"a", json::array()}}, invalid},
        {"object value", "login", json{{"a", json::object()}}, invalid},
        {"100 characters of three bytes", "login", json{{"a", repeat("字", 100)}}, "ok"},
        {"101 characters", "login", json{{"a", std::string(101, 'x')}}, invalid},
        {"session_id", "login", json{{"session_id", 1}}, invalid},
        {"engagement_time_msec", "login", json{{"engagement_time_msec", 1}}, invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(testing::show(check_page_event(c.event, c.params)), c.want);
    }
}

}  // namespace
}  // namespace tulv::diagnostics::analytics
