#include "characters/select.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/test_helpers.h"

namespace tulv::characters::select {
namespace {

TEST(SaveAnswer, NamesTheSavedCharacterOrSaysWhatIsWrong) {
    struct Case {
        unsigned status;
        std::string_view body;
        std::string want;
    };
    const std::string invalid = "error: " + std::string(kSavedInvalid);
    const std::string other = "error: " + std::string(kSavedOther);
    const Case cases[] = {
        {200, R"({"characterId":"c1"})", "ok"},
        {200, R"({"characterId":"c1","extra":[1]})", "ok"},
        {200, R"({"characterId":"c0","characterId":"c1"})", "ok"},
        {200, R"({"characterId":"c2"})", other},
        {200, R"({"characterId":1})", invalid},
        {200, R"({})", invalid},
        {200, R"(["c1"])", invalid},
        {200, R"({"characterId":"c1"} x)", invalid},
        {401, R"({"characterId":"c1"})", "error: " + std::string(kSignInExpired)},
        {404, "", "error: " + std::string(kCharacterGone)},
        {500, "", "error: 账号服务未能保存当前人物（HTTP 500）。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(testing::show(read_save_answer(c.status, c.body, "c1")), c.want);
    }
}

}  // namespace
}  // namespace tulv::characters::select
