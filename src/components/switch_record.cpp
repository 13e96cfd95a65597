#include "components/switch_record.h"

#include <algorithm>

#include "base/atomic_write.h"
#include "base/read_file.h"
#include "base/record_json.h"

namespace tulv::components {
namespace {

// Enough to outlast a service that keeps offering a few broken releases.
constexpr std::size_t kFailedKept = 16;
constexpr std::size_t kRecordLimit = 64 * 1024;

template <class T>
std::optional<T> read_record(const std::filesystem::path& file) {
    const auto text = read_file(file, kRecordLimit);
    if (!text) return std::nullopt;
    auto record = record::read_json<T>(*text);
    if (!record) return std::nullopt;
    return std::move(*record);
}

}  // namespace

std::optional<ProgramSwitchMark> read_switch_mark(const std::filesystem::path& data_dir) {
    return read_record<ProgramSwitchMark>(data_dir / kSwitchMarkFile);
}

Result<> write_switch_mark(const std::filesystem::path& data_dir, const ProgramSwitchMark& mark) {
    return atomic_write_file(data_dir / kSwitchMarkFile, record::write_json(mark));
}

void remove_switch_mark(const std::filesystem::path& data_dir) {
    std::error_code ignored;
    std::filesystem::remove(data_dir / kSwitchMarkFile, ignored);
}

std::vector<FailedRelease> read_failed_releases(const std::filesystem::path& data_dir) {
    auto record = read_record<FailedReleases>(data_dir / kFailedReleasesFile);
    return record ? std::move(record->releases) : std::vector<FailedRelease>();
}

Result<> record_failed_release(const std::filesystem::path& data_dir, const FailedRelease& failed) {
    auto releases = read_failed_releases(data_dir);
    if (std::find(releases.begin(), releases.end(), failed) != releases.end()) return {};
    releases.push_back(failed);
    if (releases.size() > kFailedKept) releases.erase(releases.begin(), releases.end() - kFailedKept);
    return atomic_write_file(data_dir / kFailedReleasesFile, record::write_json(FailedReleases{std::move(releases)}));
}

bool failed_before(const std::vector<FailedRelease>& failed, const Release& release) {
    const auto digest = expected_release_digest(release.url);
    return std::any_of(failed.begin(), failed.end(), [&](const FailedRelease& f) {
        return f.version == release.version && (!digest || *digest == f.sha256);
    });
}

}  // namespace tulv::components
