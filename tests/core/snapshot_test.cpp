#include "core/snapshot.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "base/json.h"

namespace tulv::core {
namespace {

TEST(Snapshot, StartValuesWriteAllFieldsInOrder) {
    EXPECT_EQ(serialize_app_snapshot(AppSnapshot{}),
              R"({"revision":0,"phase":"idle","requestId":"initial",)"
              R"("clip":{"requestId":"initial","path":null,"stream":null,"label":"未加载待机视频"},)"
              R"("playback":null,"characterId":null,"overlayVisible":false,"clickThrough":false,"chatOpen":false,)"
              R"("replyPending":0,"replyRequestId":null,"replyOptions":[],"quiet":false,"frozen":false,"scale":1.0,)"
              R"("replyVolume":100,"music":true,"petCursor":"paw","sounds":true,"latencyMs":null,)"
              R"("message":"正在加载默认待机视频。","error":null,"shortcutWarnings":[],)"
              R"("chat":{"busy":false,"dayContext":null},"attention":null,"attentionError":null,"nowPlaying":null})");
}

TEST(Snapshot, FullStateWritesNestedRecordsFloatsAndEscapes) {
    AppSnapshot s;
    s.revision = std::numeric_limits<std::uint64_t>::max();
    s.phase = ReplyPhase::generating;
    s.requestId = "0190f5e2-a1b2-7c3d-8e4f-5a6b7c8d9e0f";
    s.clip = {"r1", "idle/a.mp4", "stream-1", "当下视频回复"};
    s.playback = Playback{{6, 120}, "c1", {"m1", "idle", "http://127.0.0.1:1/s/m1", true}, PlaybackReply{"r1", "s1"}};
    s.characterId = "c1";
    s.replyPending = 0;
    s.replyOptions = {"好", "不"};
    s.scale = 1.25;
    s.replyVolume = 0;
    s.petCursor = settings::player_settings::PetCursor::rose;
    s.latencyMs = 2000.0;
    s.message = "他说\"你好\"\n再见";
    s.error = "失败。";
    s.shortcutWarnings = {"w"};
    s.chat = {true, "2025-03-09"};
    s.attention = ForegroundWindow{"Editor", "a.txt", "editor"};
    s.nowPlaying = NowPlaying{"Player", "Song", "Artist", "Album", true};
    s.action_id = "never-written";
    const std::string text = serialize_app_snapshot(s);
    EXPECT_EQ(text.find("never-written"), std::string::npos);
    EXPECT_NE(text.find(R"("revision":18446744073709551615,)"), std::string::npos);
    EXPECT_NE(text.find(R"("playback":{"replyLinger":{"seconds":6,"msPerCharacter":120},"characterId":"c1",)"
                        R"("ambient":{"id":"m1","kind":"idle","url":"http://127.0.0.1:1/s/m1","repeat":true},)"
                        R"("reply":{"requestId":"r1","stream":"s1"}})"),
              std::string::npos);
    EXPECT_NE(text.find(R"("scale":1.25,"replyVolume":0,)"), std::string::npos);
    EXPECT_NE(text.find(R"("latencyMs":2000.0,"message":"他说\"你好\"\n再见","error":"失败。")"), std::string::npos);
    EXPECT_NE(text.find(R"("nowPlaying":{"application":"Player","title":"Song","artist":"Artist","album":"Album","playing":true}})"),
              std::string::npos);
    // The text is one JSON object with exactly the 27 keys.
    EXPECT_EQ(nlohmann::json::parse(text).size(), 27u);

    s.latencyMs = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(serialize_app_snapshot(s).find(R"("latencyMs":null)"), std::string::npos);
}

TEST(Snapshot, SummaryHoldsOnlyTheLoggedFields) {
    AppSnapshot a;
    AppSnapshot b = a;
    b.clickThrough = true;
    b.scale = 2.0;
    b.chatOpen = true;
    b.message = "other";
    EXPECT_EQ(state_summary(a), state_summary(b));
    b.quiet = true;
    EXPECT_NE(state_summary(a), state_summary(b));
    EXPECT_EQ(json_io::write_compact(state_summary(a)),
              R"({"attentionError":null,"characterId":null,"clip":{"label":"未加载待机视频","path":null,)"
              R"("requestId":"initial","stream":null},"error":null,"frozen":false,"overlayVisible":false,)"
              R"("phase":"idle","playback":null,"quiet":false,"replyId":null,"replyPending":0})");
}

TEST(Snapshot, RevisionSaturates) {
    EXPECT_EQ(next_revision(0), 1u);
    EXPECT_EQ(next_revision(std::numeric_limits<std::uint64_t>::max()), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace tulv::core
