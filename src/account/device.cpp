#include "account/device.h"
#include "base/ascii.h"

#include <mutex>

#include "base/atomic_write.h"
#include "base/ids.h"
#include "base/read_file.h"
#include "base/record_json.h"

namespace tulv::account::device {
namespace {

namespace fs = std::filesystem;

// Held around the read-or-create step: without it two first calls could each
// make and save a different id, and one caller would go on with an id the
// file no longer holds.
std::mutex g_device_file_mutex;

// The file's record: {"id": …} or its one-element array form [id]; other
// members are ignored.
struct DeviceFile {
    std::string id;
};
BOOST_DESCRIBE_STRUCT(DeviceFile, (), (id))
constexpr record::Rules json_rules(const DeviceFile*) { return {.array_form = true}; }

// The stored id when the file holds one that passes the check; nothing for a
// missing, unreadable or malformed file.
std::optional<std::string> stored_device_id(const fs::path& path) {
    const auto bytes = read_file(path);
    if (!bytes) return std::nullopt;
    auto file = record::read_json<DeviceFile>(*bytes);
    if (!file || !is_uuid_v7_hex(file->id)) return std::nullopt;
    return std::move(file->id);
}

bool is_device_id_byte(char c) {
    return ascii::is_alnum(c) || c == '-' || c == '_';
}

}  // namespace

Result<std::string> device_id(const fs::path& data_root) {
    const fs::path path = data_root / kDeviceFile;
    std::lock_guard lock(g_device_file_mutex);
    if (auto stored = stored_device_id(path)) return std::move(*stored);
    std::string id = new_uuid_v7_hex();
    if (!atomic_write_file(path, record::write_json(DeviceFile{id}, record::Writer::Style::pretty)))
        return fail(std::string(kCannotSaveDevice));
    return id;
}

Result<std::string> device_path(std::string_view id) {
    if (id.empty() || id.size() > 64) return fail(std::string(kInvalidDeviceId));
    for (const char c : id)
        if (!is_device_id_byte(c)) return fail(std::string(kInvalidDeviceId));
    return "/api/devices/" + std::string(id);
}

}  // namespace tulv::account::device
