#include "characters/catalog.h"

#include <set>

#include "base/ids.h"
#include "base/read_file.h"
#include "base/record_json.h"

namespace tulv::characters::catalog {

Result<Entry> read_entry(const nlohmann::json& value) { return record::read_value<Entry>(value); }

Result<std::vector<Entry>> read_catalog_entry(std::string_view bytes) {
    const auto value = TRY(json_io::parse_strict(bytes));
    if (!value.is_array()) return fail("expected an array");
    return record::read_value<std::vector<Entry>>(value);
}

bool check_media_link(const MediaLink& link) {
    const std::string_view url = link.url;
    return is_uuid_v7_hex(link.id) && (url.starts_with("https://") || url.starts_with("http://"));
}

Result<std::vector<Entry>> validate_catalog(std::vector<Entry> entries) {
    std::set<std::string_view> seen;
    for (const Entry& entry : entries) {
        const auto link_ok = [](const std::optional<MediaLink>& link) { return !link || check_media_link(*link); };
        const bool ok = is_uuid_v7_hex(entry.id) && seen.insert(entry.id).second && check_display_name(entry.name) &&
                        link_ok(entry.portrait) && link_ok(entry.idle) && link_ok(entry.room);
        if (!ok) return fail(std::string(kInvalid));
    }
    return entries;
}

std::string write_catalog(const std::vector<Entry>& entries) { return record::write_json(entries); }

std::filesystem::path character_cache_dir(const std::filesystem::path& data_dir) {
    return data_dir / "work" / "cache" / "characters";
}

std::filesystem::path catalog_path(const std::filesystem::path& data_dir) {
    return character_cache_dir(data_dir) / "catalog.json";
}

namespace {

// The stored list, rooms included.
Result<std::vector<Entry>> read_stored(const std::filesystem::path& data_dir) {
    const auto bytes = read_file(catalog_path(data_dir));
    if (!bytes) return fail(std::string(kNotFetched));
    auto entries = read_catalog_entry(*bytes);
    if (!entries) return fail(std::string(kDamaged));
    return validate_catalog(std::move(*entries));
}

}  // namespace

Result<std::vector<Entry>> load_catalog(const std::filesystem::path& data_dir) {
    auto checked = TRY(read_stored(data_dir));
    // The room is handed out only to the game window's room command
    // (`find_catalog_room`).
    for (Entry& entry : checked) entry.room.reset();
    return checked;
}

Result<Entry> find_catalog_entry(const std::filesystem::path& data_dir, std::string_view id) {
    auto entries = TRY(load_catalog(data_dir));
    for (Entry& entry : entries)
        if (entry.id == id) return std::move(entry);
    return fail(std::string(kNotListed));
}

Result<std::optional<MediaLink>> find_catalog_room(const std::filesystem::path& data_dir, std::string_view id) {
    auto entries = TRY(read_stored(data_dir));
    for (Entry& entry : entries)
        if (entry.id == id) return std::move(entry.room);
    return fail(std::string(kNotListed));
}

}  // namespace tulv::characters::catalog
