#include "components/relaunch.h"

#include "base/read_file.h"
#include "base/record_json.h"

namespace tulv::components {

std::optional<Relaunch> decode_relaunch(std::string_view text) {
    auto relaunch = record::read_json<Relaunch>(text);
    if (!relaunch) return std::nullopt;
    return std::move(*relaunch);
}

std::optional<Relaunch> read_relaunch(const std::filesystem::path& data_dir) {
    const auto path = data_dir / kRelaunchFile;
    std::optional<Relaunch> record;
    if (const auto text = read_file(path)) record = decode_relaunch(*text);
    // Read once: a later start must not count as resumed again.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return record;
}

}  // namespace tulv::components
