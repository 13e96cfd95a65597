// Why the character does not announce a delivered send, one row each: the
// said text refused by the conversation, the character away from the
// desktop or quiet, another turn in the way, a companion state left broken.
#include <gtest/gtest.h>

#include "app/contexts.h"
#include "core/state.h"
#include "friends/context.h"
#include "friends/friend_app.h"
#include "support/in_process_app.h"
#include "support/test_helpers.h"

namespace tulv::friends {
namespace {

using namespace tulv::testing;

TEST(AnnouncingTurn, EachSkipHasItsReason) {
    TempDir root;
    InProcessApp program(root.path());
    auto& app = *program.app;
    const struct {
        const char* what;
        std::string said;
        bool shown, quiet, broken;
        std::string reason;
    } rows[] = {
        // No character is chosen, so no turn can start in any row.
        {"said text refused", "给你", true, false, false, "还有几条没回完，这条先没收，等一下再发。"},
        {"pet window hidden", "", false, false, false, "人物不在桌面上，这次不开口。"},
        {"quiet mode", "", true, true, false, "人物不在桌面上，这次不开口。"},
        {"said text while hidden still goes to the conversation", "给你", false, false, false,
         "还有几条没回完，这条先没收，等一下再发。"},
        {"no turn can start", "", true, false, false, "角色正忙，这次不开口。"},
        {"state broken", "", true, false, true, "无法读取陪伴状态。"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(core::change_state(app.core(), [&](core::AppSnapshot& s) {
            s.overlayVisible = row.shown;
            s.quiet = row.quiet;
        }));
        if (row.broken) app.core().state.lock()->poison();
        EXPECT_EQ(announce_delivery(*app.contexts().friends, Announce{"local", "ff-1", row.said}), row.reason);
    }
    program.stop();
}

}  // namespace
}  // namespace tulv::friends
