#include "characters/character_info.h"

#include "base/record_json.h"

namespace tulv::characters::character_info {

CharacterInfo character_info(catalog::Entry entry) {
    const bool ready = entry.portrait.has_value() || entry.pictureUrl.has_value();
    return CharacterInfo{std::move(entry.id),         std::move(entry.name),       entry.gender,
                         std::move(entry.description), std::move(entry.avatarUrl), std::move(entry.pictureUrl),
                         std::move(entry.idle),        ready,                      entry.asleep};
}

std::string write_info(const CharacterInfo& info) { return record::write_json(info); }
std::string write_infos(const std::vector<CharacterInfo>& infos) { return record::write_json(infos); }
std::string write_owned(const std::vector<OwnedInfo>& owned) { return record::write_json(owned); }

}  // namespace tulv::characters::character_info
