// The development service's characters: the catalogue
// (`GET /api/characters?locale=`), the account's characters
// (`GET /api/account/characters`), the choice (`POST /api/account/character`),
// each character's media manifest (`GET /api/characters/{id}/assets`) and the
// player configuration (`GET /api/config`), whose `voice` holds the
// recording limits of voice input (30 s, silence 2 s, unless a test says
// otherwise).
//
// Three characters, named in Chinese and English by the locale's language:
// Rain with two framings, an action and the reactions "double_click" and
// "listening"; Ash with a single idle; and Star, whose idle the service has
// lost (no file behind its object, and its manifest answers 404
// "object_not_found"). Their media are the files that the build makes with
// ffmpeg into `dev_media_dir()`: alpha-packed H.264 clips (colour left,
// matte right), PNG and JPEG pictures, put on the service's media host and
// downloaded from its `/media/{objectId}`. A test bumps a manifest's revision to play
// a new upload. The choice is kept in the player's record of the service's
// store (`DevService::players`) with the day the account first chose each
// (the account's list dates the meeting from it), and the lists name a
// character by the name her player gave her, when there is one. The catalogue holds the characters
// offered at the player's content level (`dev_character_offered`), then
// the creations published in the studio (dev_service_creations.h) that the
// player made or chose; such a creation can be chosen and has a manifest.
// Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "dev_service.h"

namespace tulv::testing {

inline constexpr std::string_view kDevRain = "0193c0de0a0170008000000000000001";
inline constexpr std::string_view kDevAsh = "0193c0de0a0170008000000000000002";
inline constexpr std::string_view kDevStar = "0193c0de0a0170008000000000000003";
// When the scripted players met Rain and Ash (Unix seconds): the account's
// list and the companion's closeness say the same day.
inline constexpr std::int64_t kDevMetAt = 1'700'000'000;
// Rain's first idle clip and Star's lost one.
inline constexpr std::string_view kDevRainIdle = "0193c0de0b0170008000000000000101";
inline constexpr std::string_view kDevStarIdle = "0193c0de0b0170008000000000000301";

// When the account met the character (Unix seconds: its first choice of
// her, the scripted players' `kDevMetAt`; the one it has chosen, from a
// folder from before meetings were kept, the first time this is asked), or
// null while it has not; the account "" (a service without accounts) has
// met all but Star then.
nlohmann::json dev_met_at(DevService& service, const std::string& account, std::string_view character);

// Whether the service offers the character at a content level: Ash only
// below level 2, the others at every level.
bool dev_character_offered(std::string_view character, int level);

// The folder the build writes the media into.
std::filesystem::path dev_media_dir();
// The file behind an object id; none for an unknown id and for the lost one.
std::optional<std::filesystem::path> dev_media_file(std::string_view object_id);

class DevCharacters {
public:
    // A new upload of the character's media: its manifest's revision grows.
    void bump_revision(std::string_view character);
    // The character's manifest answers after `delay` from now on (a slow
    // service, for the races of two shows).
    void delay_manifest(std::string_view character, std::chrono::milliseconds delay);
    // What the configuration's `voice` says from now on, whatever it is
    // (null: the key is left out).
    void set_voice(nlohmann::json voice);
    // Rain offers one pose from now on, her near framing's first idle, and
    // no reactions: her two idles stand her at edges 5 px apart, and the lean-in
    // that comes as the chat opens moves the chat aside and back. A test
    // that compares her pixels across seconds, or clicks in the chat as it
    // opens, must meet neither.
    void one_pose_only();
    // The character an account chose last, if any (`nullopt`: the player
    // who saved anything last in this service's lifetime).
    std::optional<std::string> chosen(std::optional<std::string_view> account = std::nullopt) const;

    struct State;
    explicit DevCharacters(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

// A character as an offer of hers shows it: {name, portrait} in Chinese,
// the name her player gave her winning; a published creation by its name;
// null for a character the service does not know.
nlohmann::json dev_character_card(DevService& service, std::string_view character, const DevPlayer& player);

// The endpoints above; the characters' files are put on the service's media
// host (the lost idle is not). A file the build did not make is left out.
DevCharacters add_character_endpoints(DevService& service);

}  // namespace tulv::testing
