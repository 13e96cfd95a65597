// The character catalogue: the characters the account service offers for the
// player's locale, kept in one file, `work/cache/characters/catalog.json`,
// and no copy in memory: every look-up reads, parses and checks the file
// again, so a refresh is seen by the next look-up at once. This module owns
// the records, their file form, the whole-list check and the two look-ups;
// the refresh (characters/catalogue_refresh.h) is the file's only writer.
//
// Pure functions and blocking file reads (the look-ups): call those from the
// blocking pool or a task that may block, never from the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "base/result.h"

namespace tulv::characters::catalog {

inline constexpr std::string_view kNotFetched = "还没有从服务端取得人物清单，请确认已登录并连上服务。";
inline constexpr std::string_view kDamaged = "本机人物清单缓存已损坏。";
inline constexpr std::string_view kInvalid = "服务端人物清单无效：人物 ID 必须唯一，名字与素材地址必须有效。";
inline constexpr std::string_view kNotListed = "找不到所选人物，请重新选择。";
// A reply of the service that is not a catalogue list.
inline constexpr std::string_view kProtocol = "服务端人物清单协议错误。";

enum class Gender { female, male, other };
BOOST_DESCRIBE_ENUM(Gender, female, male, other)

// One media object of the service: the id it is stored under once
// downloaded, and where it is downloaded from.
struct MediaLink {
    std::string id;
    std::string url;
};
BOOST_DESCRIBE_STRUCT(MediaLink, (), (id, url))

// A met character that is asleep now; Unix seconds and whole days.
struct Asleep {
    std::int64_t metAt = 0;
    std::uint32_t sleptDays = 0;
    std::int64_t asleepAt = 0;
};
BOOST_DESCRIBE_STRUCT(Asleep, (), (metAt, sleptDays, asleepAt))

struct Entry {
    std::string id;
    std::string name;
    Gender gender = Gender::female;
    std::string description;
    std::optional<MediaLink> portrait;
    std::optional<std::string> avatarUrl;
    std::optional<std::string> pictureUrl;
    std::optional<MediaLink> idle;
    std::optional<MediaLink> room;
    std::optional<Asleep> asleep;
};
BOOST_DESCRIBE_STRUCT(Entry, (), (id, name, gender, description, portrait, avatarUrl, pictureUrl, idle, room, asleep))

// The bytes as one JSON array of entries (the service's reply and the file
// read alike): a repeated key, trailing text, a missing or mistyped required
// key, an unknown gender or an out-of-range integer refuse it. The error is a
// technical description; callers give their own sentence.
Result<std::vector<Entry>> read_catalog_entry(std::string_view bytes);

// One entry from a parsed value by the same rules.
Result<Entry> read_entry(const nlohmann::json& value);

// Version-7 hex ids, unique; valid names; links that pass `check_media_link`.
// The list unchanged, or `kInvalid`.
Result<std::vector<Entry>> validate_catalog(std::vector<Entry> entries);

// The id is a version-7 hex id and the url begins with "https://" or
// "http://", exactly so (no other scheme, no capitals).
bool check_media_link(const MediaLink& link);

// The compact file form: every key of every entry in declaration order,
// absent ones as null.
std::string write_catalog(const std::vector<Entry>& entries);

// `work/cache/characters` under the data folder; not created here.
std::filesystem::path character_cache_dir(const std::filesystem::path& data_dir);
std::filesystem::path catalog_path(const std::filesystem::path& data_dir);

// The stored list in file order, each entry without its room. Blocking.
Result<std::vector<Entry>> load_catalog(const std::filesystem::path& data_dir);
// The first stored entry with exactly this id, without its room. Blocking.
Result<Entry> find_catalog_entry(const std::filesystem::path& data_dir, std::string_view id);
// The room of the stored entry with exactly this id (none when she has
// none), for the game window's room command. Blocking.
Result<std::optional<MediaLink>> find_catalog_room(const std::filesystem::path& data_dir, std::string_view id);

}  // namespace tulv::characters::catalog
