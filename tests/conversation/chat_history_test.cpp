#include "conversation/chat_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/test_helpers.h"

namespace tulv::conversation::chat_history {
namespace {

using testing::show;

TEST(HistoryPath, OnlyServiceIdsAndFinitePositionsReachTheRequest) {
    constexpr std::string_view kId = "0190a5b2c3d47abca123456789abcdef";
    const std::string base = "ok: /api/characters/0190a5b2c3d47abca123456789abcdef/history";
    struct Case {
        std::string name;
        std::string character;
        std::optional<double> before;
        std::string want;
    };
    const Case cases[] = {
        {"the newest page", std::string(kId), std::nullopt, base},
        {"a whole position", std::string(kId), 1734000000000.0, base + "?before=1734000000000"},
        {"a small one", std::string(kId), 42.0, base + "?before=42"},
        {"a fraction", std::string(kId), 12.5, base + "?before=12.5"},
        {"a negative one", std::string(kId), -3.0, base + "?before=-3"},
        {"a huge one keeps its exponent sign", std::string(kId), 1e21, base + "?before=1e%2B21"},
        {"not finite", std::string(kId), std::numeric_limits<double>::infinity(), "error: 聊天记录的位置无效。"},
        {"not a number", std::string(kId), std::nan(""), "error: 聊天记录的位置无效。"},
        {"upper case", "0190A5B2C3D47ABCA123456789ABCDEF", std::nullopt, "error: 人物 ID 无效。"},
        {"version 4", "0190a5b2c3d44abca123456789abcdef", std::nullopt, "error: 人物 ID 无效。"},
        {"a path in the id", "../../api/account/xxxxxxxxxxxxxxxx", std::nullopt, "error: 人物 ID 无效。"},
        {"a bad id goes first", "x", std::nan(""), "error: 人物 ID 无效。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(history_path(c.character, c.before)), c.want);
    }
}

}  // namespace
}  // namespace tulv::conversation::chat_history
