#include "characters/owned.h"

#include <nlohmann/json.hpp>

#include "base/record_json.h"
#include "log/logger.h"

namespace tulv::characters::owned {
namespace {

using catalog::kProtocol;

// One element of the reply: a catalogue entry and the moment the account
// met the character (null or absent: none).
struct OwnedEntry {
    catalog::Entry entry;
    std::optional<std::int64_t> metAt;
};
BOOST_DESCRIBE_STRUCT(OwnedEntry, (), (entry, metAt))
constexpr record::Rules json_rules(const OwnedEntry*) { return {.fields = {{{.member = "entry", .flatten = true}}}}; }

}  // namespace

Result<std::vector<character_info::OwnedInfo>> read_owned(std::string_view bytes) {
    auto read = record::read_json<std::vector<OwnedEntry>>(bytes);
    if (!read) {
        log::log_unreadable_json("owned_characters", read.error());
        return fail(std::string(kProtocol));
    }
    std::vector<catalog::Entry> entries;
    entries.reserve(read->size());
    for (OwnedEntry& owned : *read) entries.push_back(std::move(owned.entry));
    auto checked = TRY(catalog::validate_catalog(std::move(entries)));
    std::vector<character_info::OwnedInfo> out;
    out.reserve(checked.size());
    for (std::size_t i = 0; i < checked.size(); ++i)
        out.push_back({character_info::character_info(std::move(checked[i])), (*read)[i].metAt});
    return out;
}

}  // namespace tulv::characters::owned
