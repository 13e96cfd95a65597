// What the waiting update asks of the subsystems above the components before
// it restarts the program: her replies hold the restart back, and a
// follow-up still being made does so only while the pet shows.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/parts.h"
#include "app/program_update.h"
#include "base/runtime.h"
#include "components/components.h"
#include "components/update_wiring.h"
#include "conversation/conversation.h"
#include "conversation/replies.h"
#include "conversation/reply_queue.h"
#include "core/state.h"
#include "support/app_fixture.h"

namespace tulv::app {
namespace {

TEST(UpdateRestart, AFollowUpBeingMadeHoldsTheRestartBackOnlyWhileThePetShows) {
    struct Case {
        const char* name;
        bool follow_up;
        bool playing;
        bool pet_shows;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"nothing under way", false, false, true, std::nullopt},
        {"a follow-up, the pet showing", true, false, true, "speaking"},
        {"a follow-up, the pet hidden", true, false, false, std::nullopt},
        {"a reply playing, the pet hidden", false, true, false, "speaking"},
        {"both, the pet hidden", true, true, false, "speaking"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tulv::testing::AppFixture f{{}, {}, {}, [](Runtime&) {
                                        Parts parts;
                                        parts.update_wiring = [](App& app) {
                                            return program_update_wiring(app, std::nullopt, false);
                                        };
                                        return parts;
                                    }};
        {
            auto queue = f.app->conversation().replies().reply_queue().lock().value();
            if (c.follow_up) queue->later = conversation::reply_queue::LaterPreparation{"char", "wave", TaskHandle(), "later-1"};
            if (c.playing) queue->active_reply_id = "playing";
        }
        ASSERT_TRUE(core::change_state(f.app->core(), [&](core::AppSnapshot& s) { s.overlayVisible = c.pet_shows; }));
        const auto& steps = f.app->components().update_wiring().steps;
        ASSERT_TRUE(steps);
        EXPECT_EQ(steps->busy(), c.want);
    }
}

}  // namespace
}  // namespace tulv::app
