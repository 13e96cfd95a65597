// The companion's visible state as one record (`AppSnapshot`) and its one JSON
// form, shared by the `app-state` event and the `get_snapshot` command. The
// record kept by `AppCore` and the published snapshot are the same type; two
// internal fields are never written. Pure; any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/player_settings.h"

namespace tulv::app {

enum class ReplyPhase { idle, generating, ready, failed };
std::string_view reply_phase_name(ReplyPhase phase);

struct Clip {
    std::string requestId;
    std::optional<std::string> path;
    std::optional<std::string> stream;
    std::string label;
    bool operator==(const Clip&) const = default;
};

struct ReplyLinger {
    std::uint32_t seconds = 0;
    std::uint32_t msPerCharacter = 0;
    bool operator==(const ReplyLinger&) const = default;
};

struct PlaybackAsset {
    std::string id;
    std::string kind;  // "idle" or "action"
    std::string url;
    bool repeat = false;
    bool operator==(const PlaybackAsset&) const = default;
};

struct PlaybackReply {
    std::string requestId;
    std::string stream;
    bool operator==(const PlaybackReply&) const = default;
};

struct Playback {
    ReplyLinger replyLinger;
    std::string characterId;
    PlaybackAsset ambient;
    std::optional<PlaybackReply> reply;
    bool operator==(const Playback&) const = default;
};

struct ChatSnapshot {
    bool busy = false;
    std::optional<std::string> dayContext;
    bool operator==(const ChatSnapshot&) const = default;
};

struct ForegroundWindow {
    std::string app;
    std::string title;
    std::string process;
    bool operator==(const ForegroundWindow&) const = default;
};

struct NowPlaying {
    std::string application;
    std::string title;
    std::string artist;
    std::string album;
    bool playing = false;
    bool operator==(const NowPlaying&) const = default;
};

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

// One compact JSON object with the 27 fields in declaration order.
std::string serialize_app_snapshot(const AppSnapshot& snapshot);

// The eleven fields whose change is worth a `state_changed` log line.
nlohmann::json state_summary(const AppSnapshot& snapshot);

// The revision after one more change: it stops at the largest value.
std::uint64_t next_revision(std::uint64_t revision);

}  // namespace tulv::app
