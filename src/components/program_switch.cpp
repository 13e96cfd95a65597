#include "components/program_switch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/ids.h"
#include "base/text.h"
#include "components/release_verify.h"
#include "components/texts.h"

namespace tulv::components {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCannotSwitch = "无法切换到新版本：";

void remove_folder(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// A fresh link named beside `current`, renamed over it: rename(2) replaces
// the old link in one step.
Result<> replace_link(const fs::path& link, const std::string& target) {
    const fs::path fresh = link.parent_path() / ("current.new." + new_uuid_v7_hex());
    if (::symlink(target.c_str(), fresh.c_str()) != 0) return fail(with_cause(kCannotSwitch, text::errno_text(errno)));
    if (::rename(fresh.c_str(), link.c_str()) != 0) {
        const int error = errno;
        ::unlink(fresh.c_str());
        return fail(with_cause(kCannotSwitch, text::errno_text(error)));
    }
    return {};
}

bool is_executable_file(const fs::path& file) {
    struct stat info {};
    return ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

}  // namespace

std::optional<ProgramLayout> self_managed_layout(const fs::path& data_root, const fs::path& executable) {
    if (executable.filename() != kProgramFile) return std::nullopt;
    const fs::path folder = executable.parent_path();
    const fs::path program_dir = data_root / "program";
    if (folder.parent_path() != program_dir) return std::nullopt;
    const std::string version = folder.filename().string();
    if (!valid_release_version(version)) return std::nullopt;
    std::error_code ec;
    if (!fs::is_symlink(program_dir / "current", ec)) return std::nullopt;
    if (!fs::equivalent(program_dir / "current", folder, ec) || ec) return std::nullopt;
    return ProgramLayout{program_dir, version};
}

Result<> switch_program(const ProgramLayout& layout, const StagedRelease& staged, std::string_view public_key,
                        const ExtractLimits& limits) {
    const auto& version = staged.release.version;
    // The version names a folder: checked here too, whatever staged it.
    if (!valid_release_version(version) || version == layout.running_version)
        return fail(std::string(kBadVersion) + version);
    const auto digests = TRY(digest_file(staged.archive));
    if (digests.sha256 != staged.sha256) return fail(std::string(kReleaseCheckFailed));
    TRY(verify_release_archive(digests, staged.release, public_key));

    const fs::path staging = layout.program_dir / (version + ".staging." + new_uuid_v7_hex());
    if (auto extracted = extract_archive(staged.archive, staging, limits); !extracted) {
        remove_folder(staging);
        return extracted;
    }
    if (!is_executable_file(staging / kProgramFile)) {
        remove_folder(staging);
        return fail(with_cause(kCannotSwitch, "更新包里没有程序。"));
    }
    const fs::path target = layout.program_dir / version;
    // A folder of the same version left by an earlier switch that did not
    // finish is not the running one (checked above): it goes.
    remove_folder(target);
    if (::rename(staging.c_str(), target.c_str()) != 0) {
        const int error = errno;
        remove_folder(staging);
        return fail(with_cause(kCannotSwitch, text::errno_text(error)));
    }
    return replace_link(layout.current_link(), version);
}

}  // namespace tulv::components
