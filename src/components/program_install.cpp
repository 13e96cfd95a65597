#include "components/program_install.h"

#include <system_error>

#include "base/read_file.h"
#include "components/release_verify.h"
#include "components/switch_record.h"
#include "components/texts.h"

namespace tulv::components {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReleaseDocumentLimit = 64 * 1024;
constexpr std::string_view kCannotReadRelease = "无法读取安装包：";

Result<> remove_path(const fs::path& path, Removed& removed) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return {};
    fs::remove_all(path, ec);
    if (ec) return fail(with_cause("无法删除 " + path.string() + "：", ec.message()));
    removed.paths.push_back(path);
    return {};
}

}  // namespace

Result<ReleaseFiles> read_release_folder(const fs::path& folder) {
    const auto text = read_file(folder / kReleaseDocumentFile, kReleaseDocumentLimit);
    if (!text) return fail(with_cause(kCannotReadRelease, text.error()));
    auto release = TRY(read_release_answer(200, *text));
    if (!release) return fail(std::string(kBadReleaseDocument));
    if (!valid_release_version(release->version)) return fail(std::string(kBadVersion) + release->version);
    const auto digest = expected_release_digest(release->url);
    if (!digest) return fail(std::string(kReleaseCheckFailed));
    return ReleaseFiles{std::move(*release), folder / (*digest + ".zip")};
}

std::optional<std::string> installed_version(const fs::path& program_dir) {
    std::error_code ec;
    const fs::path link = program_dir / "current";
    if (!fs::is_symlink(link, ec)) return std::nullopt;
    const std::string target = fs::read_symlink(link, ec).string();
    if (ec || !valid_release_version(target) || !fs::is_directory(program_dir / target, ec)) return std::nullopt;
    return target;
}

Result<ProgramLayout> install_release(const fs::path& data_root, const ReleaseFiles& files, std::string_view public_key,
                                      const ExtractLimits& limits, const ProgramProbe& probe) {
    const auto& version = files.release.version;
    if (!valid_release_version(version)) return fail(std::string(kBadVersion) + version);
    const ProgramLayout layout{data_root / "program", version};
    // Going back would leave the update flow offering the newer one again
    // at the next start; an older version is the package's own choice to make.
    if (const auto installed = installed_version(layout.program_dir);
        installed && compare_versions(*installed, version) == std::strong_ordering::greater)
        return fail("已经装了更新的版本：" + *installed);
    TRY(unpack_release(layout.program_dir, files.release, files.archive, std::nullopt, public_key, limits, probe));
    TRY(point_current(layout, version));
    return layout;
}

Result<Removed> remove_program_folders(const fs::path& data_root, bool purge) {
    Removed removed;
    if (purge) {
        TRY(remove_path(data_root, removed));
        return removed;
    }
    TRY(remove_path(data_root / "program", removed));
    for (const fs::path& record : {fs::path("work/app/update"), fs::path(kSwitchMarkFile), fs::path(kFailedReleasesFile)})
        TRY(remove_path(data_root / record, removed));
    return removed;
}

}  // namespace tulv::components
