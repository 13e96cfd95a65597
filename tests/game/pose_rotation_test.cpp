#include "game/pose_rotation.h"

#include <gtest/gtest.h>

#include <atomic>

#include "game/snapshot.h"
#include "game_rig.h"

namespace tulv::game {
namespace {

using nlohmann::json;

TEST(PoseRotation, OnlyANonNegativeIntegerIsARhythm) {
    struct Case {
        std::string_view rules;
        std::optional<std::uint64_t> want;
    };
    const Case cases[] = {
        {R"({"poseSeconds":30})", 30},  {R"({"poseSeconds":0})", 0},          {R"({"poseSeconds":2.5})", std::nullopt},
        {R"({"poseSeconds":-3})", std::nullopt}, {R"({"poseSeconds":"30"})", std::nullopt},
        {R"({"poseSeconds":30.0})", std::nullopt}, {R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        EXPECT_EQ(pose_seconds(json{{"companion", {{"rules", json::parse(c.rules)}}}}), c.want);
    }
    EXPECT_EQ(pose_seconds(json::object()), std::nullopt);
}

// Stores a snapshot as the stream would, with its wake-up.
void store(Game& game, json snapshot) {
    (*game.sync().inner.lock())->state = std::make_shared<const json>(std::move(snapshot));
    game.sync().changed.notify_all();
}

TEST(PoseRotation, RotatesOnTheRhythmWhenIdleAndWaitsWithoutOne) {
    test::GameRig rig;
    rig.released = 0;
    std::atomic<bool> idle = false;
    std::atomic<int> rotations = 0;
    Runtime runtime(1, 1);
    auto loop = spawn(runtime.executor(),
                      pose_rotation_loop(&rig.game(), [&] { return idle.load(); }, [&] { ++rotations; }), "pose");
    // No snapshot, then a rhythm of 0: the loop waits, it does not sleep.
    // Its second wait begins only after it has read the stored snapshot, so
    // from then on a sleep it would take for it is in the record.
    const auto& changed = rig.game().sync().changed;
    ASSERT_TRUE(rig.wait_until([&] { return changed.waits_begun() == 1; }));
    store(rig.game(), test::snapshot(1, 1, {{"rules", {{"poseSeconds", 0}}}}));
    ASSERT_TRUE(rig.wait_until([&] { return changed.waits_begun() == 2; }));
    EXPECT_TRUE(rig.sleeps().empty());
    // A rhythm of 30: each pass sleeps 30 s, then rotates only when idle.
    store(rig.game(), test::snapshot(1, 2, {{"rules", {{"poseSeconds", 30}}}}));
    ASSERT_TRUE(rig.wait_until([&] { return rig.sleeps().size() == 1; }));
    rig.released = 1;  // busy when it wakes
    ASSERT_TRUE(rig.wait_until([&] { return rig.sleeps().size() == 2; }));
    EXPECT_EQ(rotations.load(), 0);
    idle = true;
    rig.released = 2;
    ASSERT_TRUE(rig.wait_until([&] { return rig.sleeps().size() == 3; }));
    EXPECT_EQ(rotations.load(), 1);
    EXPECT_EQ(rig.sleeps(), (std::vector<std::uint64_t>{30, 30, 30}));
    loop.abort();
    runtime.stop();
}

}  // namespace
}  // namespace tulv::game
