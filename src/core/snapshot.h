// The companion's visible state as one record (`AppSnapshot`) and its one JSON
// form, shared by the `app-state` event and the `get_snapshot` command. The
// record kept by `AppCore` and the published snapshot are the same type; two
// internal fields are never written (they are left out of the description).
// Field names follow the JSON keys. Pure; any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "commands/reply.h"
#include "os/now_playing.h"
#include "os/senses.h"
#include "settings/player_settings.h"

namespace tulv::core {

enum class ReplyPhase { idle, generating, ready, failed };
BOOST_DESCRIBE_ENUM(ReplyPhase, idle, generating, ready, failed)

struct Clip {
    std::string requestId;
    std::optional<std::string> path;
    std::optional<std::string> stream;
    std::string label;
    bool operator==(const Clip&) const = default;
};
BOOST_DESCRIBE_STRUCT(Clip, (), (requestId, path, stream, label))

struct ReplyLinger {
    std::uint32_t seconds = 0;
    std::uint32_t msPerCharacter = 0;
    bool operator==(const ReplyLinger&) const = default;
};
BOOST_DESCRIBE_STRUCT(ReplyLinger, (), (seconds, msPerCharacter))

struct PlaybackAsset {
    std::string id;
    std::string kind;  // "idle" or "action"
    std::string url;
    bool repeat = false;
    bool operator==(const PlaybackAsset&) const = default;
};
BOOST_DESCRIBE_STRUCT(PlaybackAsset, (), (id, kind, url, repeat))

struct PlaybackReply {
    std::string requestId;
    std::string stream;
    bool operator==(const PlaybackReply&) const = default;
};
BOOST_DESCRIBE_STRUCT(PlaybackReply, (), (requestId, stream))

struct Playback {
    ReplyLinger replyLinger;
    std::string characterId;
    PlaybackAsset ambient;
    std::optional<PlaybackReply> reply;
    bool operator==(const Playback&) const = default;
};
BOOST_DESCRIBE_STRUCT(Playback, (), (replyLinger, characterId, ambient, reply))

struct ChatSnapshot {
    bool busy = false;
    std::optional<std::string> dayContext;
    bool operator==(const ChatSnapshot&) const = default;
};
BOOST_DESCRIBE_STRUCT(ChatSnapshot, (), (busy, dayContext))

using ForegroundWindow = os::ForegroundWindow;

using NowPlaying = os::NowPlaying;

inline constexpr std::string_view kInitialRequestId = "initial";
inline constexpr std::string_view kInitialClipLabel = "未加载待机视频";
inline constexpr std::string_view kInitialMessage = "正在加载默认待机视频。";

// Field names follow the JSON keys so the record reads like what the windows
// receive.
struct AppSnapshot {
    std::uint64_t revision = 0;
    ReplyPhase phase = ReplyPhase::idle;
    std::string requestId{kInitialRequestId};
    Clip clip{std::string(kInitialRequestId), std::nullopt, std::nullopt, std::string(kInitialClipLabel)};
    std::optional<Playback> playback;
    std::optional<std::string> characterId;
    bool overlayVisible = false;
    bool clickThrough = false;
    bool chatOpen = false;
    std::uint32_t replyPending = 0;
    std::optional<std::string> replyRequestId;
    std::vector<std::string> replyOptions;
    bool quiet = false;
    bool frozen = false;
    double scale = 1.0;
    std::uint8_t replyVolume = 100;
    bool music = true;
    settings::player_settings::PetCursor petCursor = settings::player_settings::PetCursor::paw;
    bool sounds = true;
    std::optional<double> latencyMs;
    std::string message{kInitialMessage};
    std::optional<std::string> error;
    std::vector<std::string> shortcutWarnings;
    ChatSnapshot chat;
    std::optional<ForegroundWindow> attention;
    std::optional<std::string> attentionError;
    std::optional<NowPlaying> nowPlaying;

    // Internal, never written: the action or reaction clip the pet was asked
    // to play, and the video id of the chosen idle clip.
    std::optional<std::string> action_id;
    std::optional<std::string> idle_id;

    bool operator==(const AppSnapshot&) const = default;
};
BOOST_DESCRIBE_STRUCT(AppSnapshot, (),
                      (revision, phase, requestId, clip, playback, characterId, overlayVisible, clickThrough, chatOpen,
                       replyPending, replyRequestId, replyOptions, quiet, frozen, scale, replyVolume, music, petCursor,
                       sounds, latencyMs, message, error, shortcutWarnings, chat, attention, attentionError,
                       nowPlaying))

// One compact JSON object with the 27 fields in declaration order.
std::string serialize_app_snapshot(const AppSnapshot& snapshot);
// The snapshot as a command's answer, in its field order.
commands::InvokeResult answer_json(const AppSnapshot& snapshot);

// The eleven fields whose change is worth a `state_changed` log line.
nlohmann::json state_summary(const AppSnapshot& snapshot);

// The revision after one more change: it stops at the largest value.
std::uint64_t next_revision(std::uint64_t revision);

}  // namespace tulv::core
