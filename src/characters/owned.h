// The characters the signed-in account owns, each with the moment the
// account met it, as the service lists them: read and checked as a
// catalogue, neither cached nor written (the command in
// characters/queries.h fetches the list on every call). A reply that is no
// such list is logged with the reader's reason. Any thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "characters/character_info.h"

namespace tulv::characters::owned {

inline constexpr std::size_t kOwnedLimit = 2'097'152;

// The reply: one array of catalogue entries that also carry `metAt` (an
// integer, null or absent), checked as a catalogue; each element becomes a
// `CharacterInfo` followed by its `metAt`. "服务端人物清单协议错误。" or the
// catalogue's invalid-list text.
Result<std::vector<character_info::OwnedInfo>> read_owned(std::string_view bytes);

}  // namespace tulv::characters::owned
