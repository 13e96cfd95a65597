// A character's media manifest (its framings with their idle clips, its
// actions and its reactions, each item named by an object id and a download
// address) and the player configuration (how long a text reply lingers, and
// each reaction's cooldown and effect flag): the records, how the service's
// answers are read and the form a manifest is written back in. The fetch of
// either answer is `characters/config_fetch.h`. Pure; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "base/result.h"

namespace tulv::characters::manifest {

inline constexpr std::string_view kManifestMalformed = "服务的人物素材清单格式不对。";
inline constexpr std::string_view kConfigMalformed = "服务的玩家配置格式不对。";
inline constexpr std::string_view kOtherCharacter = "服务的人物素材清单与所选人物不符。";

// A video and a still picture: the same fields, kept apart by type.
struct Media {
    std::string id;
    std::string url;
    bool operator==(const Media&) const = default;
};
BOOST_DESCRIBE_STRUCT(Media, (), (id, url))

struct Picture {
    std::string id;
    std::string url;
    bool operator==(const Picture&) const = default;
};
BOOST_DESCRIBE_STRUCT(Picture, (), (id, url))

struct IdleMedia {
    std::optional<std::string> motion;
    std::string pose;
    Media video;
    bool operator==(const IdleMedia&) const = default;
};
BOOST_DESCRIBE_STRUCT(IdleMedia, (), (motion, pose, video))
constexpr record::Rules json_rules(const IdleMedia*) {
    return {.fields = {{{.member = "pose", .absent = record::Absent::keeps_default}}}};
}

struct FramingMedia {
    std::string id;
    Picture hub;
    std::vector<IdleMedia> idles;
    bool operator==(const FramingMedia&) const = default;
};
BOOST_DESCRIBE_STRUCT(FramingMedia, (), (id, hub, idles))

struct ActionMedia {
    std::string id;
    std::string label;
    Media media;
    bool operator==(const ActionMedia&) const = default;
};
BOOST_DESCRIBE_STRUCT(ActionMedia, (), (id, label, media))

struct ReactionMedia {
    std::string id;
    Media media;
    bool operator==(const ReactionMedia&) const = default;
};
BOOST_DESCRIBE_STRUCT(ReactionMedia, (), (id, media))

struct Manifest {
    std::string characterId;
    std::uint64_t revision = 0;
    std::vector<FramingMedia> framings;
    std::vector<ActionMedia> actions;
    // By trigger name, in byte order.
    std::map<std::string, std::vector<ReactionMedia>> reactions;
    bool operator==(const Manifest&) const = default;
};
BOOST_DESCRIBE_STRUCT(Manifest, (), (characterId, revision, framings, actions, reactions))
constexpr record::Rules json_rules(const Manifest*) {
    return {.fields = {{{.member = "reactions", .absent = record::Absent::keeps_default}}}};
}

struct ReplyLinger {
    std::uint32_t seconds = 0;
    std::uint32_t msPerCharacter = 0;
};
BOOST_DESCRIBE_STRUCT(ReplyLinger, (), (seconds, msPerCharacter))

struct PlayerConfig {
    ReplyLinger replyLinger;
    std::map<std::string, double> reactionCooldown;
    std::map<std::string, bool> reactionEffects;
};
BOOST_DESCRIBE_STRUCT(PlayerConfig, (), (replyLinger, reactionCooldown, reactionEffects))
constexpr record::Rules json_rules(const PlayerConfig*) {
    return {.fields = {{{.member = "reactionCooldown", .absent = record::Absent::keeps_default},
                        {.member = "reactionEffects", .absent = record::Absent::keeps_default}}}};
}

// Strict readers: a repeated key, trailing text, a missing or mistyped field
// refuse the answer; unknown keys are skipped; inside `reactions`,
// `reactionCooldown` and `reactionEffects` a repeated name keeps the later
// value. The error is technical; callers give their own sentence.
Result<Manifest> read_manifest(std::string_view bytes);
Result<PlayerConfig> read_player_config(std::string_view bytes);

// The written forms (compact, field order of the records).
std::string write_manifest(const Manifest& manifest);
std::string write_reply_linger(const ReplyLinger& linger);

struct CharacterMedia {
    Manifest manifest;
    PlayerConfig config;
};

// Both answers of one load, checked in order: the manifest reads, the
// configuration reads, the manifest names exactly the character asked for.
Result<CharacterMedia> accept_answers(std::string_view manifest_body, std::string_view config_body,
                                      std::string_view character_id);

}  // namespace tulv::characters::manifest
