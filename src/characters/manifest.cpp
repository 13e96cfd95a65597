#include "characters/manifest.h"

#include <array>

#include "base/record_json.h"

namespace tulv::characters::manifest {
namespace {

constexpr std::array<std::string_view, 1> kManifestMaps = {"reactions"};
constexpr std::array<std::string_view, 2> kConfigMaps = {"reactionCooldown", "reactionEffects"};

template <class T>
Result<T> read_answer(std::string_view bytes, std::span<const std::string_view> maps) {
    const auto value = TRY(json_io::parse_strict(bytes, maps));
    return record::read_value<T>(value);
}

}  // namespace

Result<Manifest> read_manifest(std::string_view bytes) { return read_answer<Manifest>(bytes, kManifestMaps); }

Result<PlayerConfig> read_player_config(std::string_view bytes) {
    return read_answer<PlayerConfig>(bytes, kConfigMaps);
}

std::string write_manifest(const Manifest& manifest) { return record::write_json(manifest); }

std::string write_reply_linger(const ReplyLinger& linger) { return record::write_json(linger); }

Result<CharacterMedia> accept_answers(std::string_view manifest_body, std::string_view config_body,
                                      std::string_view character_id) {
    auto manifest = read_manifest(manifest_body);
    if (!manifest) return fail(std::string(kManifestMalformed));
    auto config = read_player_config(config_body);
    if (!config) return fail(std::string(kConfigMalformed));
    if (manifest->characterId != character_id) return fail(std::string(kOtherCharacter));
    return CharacterMedia{std::move(*manifest), std::move(*config)};
}

}  // namespace tulv::characters::manifest
