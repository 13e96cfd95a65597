// The view of one catalogue character that the windows receive, and its
// owned form (the same keys and the moment the account met the character).
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "characters/catalog.h"

namespace tulv::characters::character_info {

struct CharacterInfo {
    std::string id;
    std::string name;
    catalog::Gender gender = catalog::Gender::female;
    std::string description;
    std::optional<std::string> avatarUrl;
    std::optional<std::string> pictureUrl;
    std::optional<catalog::MediaLink> idle;
    // A portrait or a picture to show: either one is enough.
    bool ready = false;
    std::optional<catalog::Asleep> asleep;
};
BOOST_DESCRIBE_STRUCT(CharacterInfo, (), (id, name, gender, description, avatarUrl, pictureUrl, idle, ready, asleep))

struct OwnedInfo {
    CharacterInfo info;
    std::optional<std::int64_t> metAt;
};
BOOST_DESCRIBE_STRUCT(OwnedInfo, (), (info, metAt))
constexpr record::Rules json_rules(const OwnedInfo*) { return {.fields = {{{.member = "info", .flatten = true}}}}; }

CharacterInfo character_info(catalog::Entry entry);

// Compact JSON in the records' key order, absent values as null.
std::string write_info(const CharacterInfo& info);
std::string write_infos(const std::vector<CharacterInfo>& infos);
std::string write_owned(const std::vector<OwnedInfo>& owned);

}  // namespace tulv::characters::character_info
