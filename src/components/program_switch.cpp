#include "components/program_switch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "base/ascii.h"
#include "base/atomic_write.h"
#include "base/fd.h"
#include "base/ids.h"
#include "base/text.h"
#include "components/release_verify.h"
#include "components/switch_record.h"
#include "components/texts.h"
#include "os/bounded_run.h"

namespace tulv::components {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCannotSwitch = "无法切换到新版本：";
constexpr std::string_view kStagingInfix = ".staging.";
constexpr std::string_view kFreshLinkPrefix = "current.new.";
constexpr std::size_t kVersionAnswerLimit = 256;

void remove_folder(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

Result<> sync_path(const fs::path& path, int flags) {
    const UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return fail(text::errno_text(errno));
    if (::fsync(fd.get()) != 0) return fail(text::errno_text(errno));
    return {};
}

// Every file and folder of the extracted release on disk before any name
// points at it: after a power loss `current` must not name a folder whose
// files were never written.
Result<> sync_tree(const fs::path& root) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const auto status = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_regular_file(status)) TRY(sync_path(it->path(), O_RDONLY));
        if (fs::is_directory(status)) TRY(sync_path(it->path(), O_RDONLY | O_DIRECTORY));
    }
    if (ec) return fail(ec.message());
    return sync_path(root, O_RDONLY | O_DIRECTORY);
}

// A fresh link named beside `current`, renamed over it: rename(2) replaces
// the old link in one step, and the folder is flushed so the new link stays.
Result<> replace_link(const fs::path& link, const std::string& target) {
    const fs::path fresh = link.parent_path() / (std::string(kFreshLinkPrefix) + new_uuid_v7_hex());
    if (::symlink(target.c_str(), fresh.c_str()) != 0) return fail(with_cause(kCannotSwitch, text::errno_text(errno)));
    if (::rename(fresh.c_str(), link.c_str()) != 0) {
        const int error = errno;
        ::unlink(fresh.c_str());
        return fail(with_cause(kCannotSwitch, text::errno_text(error)));
    }
    if (auto synced = sync_path(link.parent_path(), O_RDONLY | O_DIRECTORY); !synced)
        return fail(with_cause(kCannotSwitch, synced.error()));
    return {};
}

// A regular file (not a link), executable, in the format this system runs:
// a text file or a link entry extracted as its target's name would fail
// only at the exec, after `current` moved.
bool is_program_file(const fs::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !(info.st_mode & S_IXUSR)) return false;
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    std::array<char, 4> magic{};
    if (!fd || ::read(fd.get(), magic.data(), magic.size()) != static_cast<ssize_t>(magic.size())) return false;
    return std::memcmp(magic.data(), "\x7f" "ELF", magic.size()) == 0;
}

bool is_hex_tail(std::string_view text) { return !text.empty() && ascii::is_hex_id(text, text.size()); }

// A name a switch makes on its way and leaves only when it was cut short.
bool is_switch_leftover(std::string_view name) {
    if (name.starts_with(kFreshLinkPrefix)) return is_hex_tail(name.substr(kFreshLinkPrefix.size()));
    const auto at = name.find(kStagingInfix);
    return at != std::string_view::npos && valid_release_version(name.substr(0, at)) &&
           is_hex_tail(name.substr(at + kStagingInfix.size()));
}

}  // namespace

std::optional<ProgramLayout> self_managed_layout(const fs::path& data_root, const fs::path& executable) {
    if (executable.filename() != kProgramFile) return std::nullopt;
    const fs::path folder = executable.parent_path();
    const fs::path program_dir = data_root / "program";
    if (folder.parent_path() != program_dir) return std::nullopt;
    const std::string version = folder.filename().string();
    if (!valid_release_version(version)) return std::nullopt;
    const ProgramLayout layout{program_dir, version};
    std::error_code ec;
    if (!fs::is_symlink(layout.current_link(), ec)) return std::nullopt;
    if (fs::equivalent(layout.current_link(), folder, ec) && !ec) return layout;
    if (on_first_start(layout)) return layout;
    return std::nullopt;
}

std::string answered_version(const std::optional<fs::path>& executable, std::string_view built) {
    if (executable && executable->filename() == kProgramFile && executable->parent_path().parent_path().filename() == "program") {
        const std::string folder = executable->parent_path().filename().string();
        if (valid_release_version(folder)) return folder;
    }
    return std::string(built);
}

Result<> ask_program_version(const fs::path& program, std::string_view version) {
    auto run = TRY(os::run_bounded(program, {"--version"}, kVersionAnswerBound, kVersionAnswerLimit));
    if (run.code != 0) return fail("新版本的程序无法运行。");
    std::string_view answer = run.out;
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.remove_suffix(1);
    if (answer != version) return fail("新版本的程序报的版本不对：" + std::string(answer));
    return {};
}

Result<> unpack_release(const fs::path& program_dir, const Release& release, const fs::path& archive,
                        const std::optional<std::string>& known_sha256, std::string_view public_key,
                        const ExtractLimits& limits, const ProgramProbe& probe) {
    const auto& version = release.version;
    // The version names a folder: checked here too, whatever handed it in.
    if (!valid_release_version(version)) return fail(std::string(kBadVersion) + version);
    const auto digests = TRY(digest_file(archive));
    if (known_sha256 && digests.sha256 != *known_sha256) return fail(std::string(kReleaseCheckFailed));
    TRY(verify_release_archive(digests, release, public_key));
    // Only now, once the archive is known to be ours, does anything get written.
    std::error_code ec;
    fs::create_directories(program_dir, ec);
    if (ec) return fail(with_cause("无法写入数据目录：", program_dir.string() + "（" + ec.message() + "）"));

    const fs::path staging = program_dir / (version + std::string(kStagingInfix) + new_uuid_v7_hex());
    if (auto extracted = extract_archive(archive, staging, limits); !extracted) {
        remove_folder(staging);
        return extracted;
    }
    if (!is_program_file(staging / kProgramFile)) {
        remove_folder(staging);
        return fail(with_cause(kCannotSwitch, "更新包里没有能运行的程序。"));
    }
    if (auto synced = sync_tree(staging); !synced) {
        remove_folder(staging);
        return fail(with_cause(kCannotSwitch, synced.error()));
    }
    const fs::path target = program_dir / version;
    // A folder of the same version left by an earlier attempt that did not
    // finish is not a running one (callers never unpack the running
    // version): it goes.
    remove_folder(target);
    if (::rename(staging.c_str(), target.c_str()) != 0) {
        const int error = errno;
        remove_folder(staging);
        return fail(with_cause(kCannotSwitch, text::errno_text(error)));
    }
    // Asked where it will run, so that it answers the version its folder
    // names, as it will once started through `current`.
    auto refuse = [&target](std::string cause) {
        remove_folder(target);
        return fail(with_cause(kCannotSwitch, cause));
    };
    if (auto synced = sync_path(program_dir, O_RDONLY | O_DIRECTORY); !synced) return refuse(synced.error());
    if (auto answered = probe(target / kProgramFile, version); !answered) return refuse(answered.error());
    return {};
}

Result<> point_current(const ProgramLayout& layout, const std::string& version) {
    return replace_link(layout.current_link(), version);
}

Result<> switch_program(const ProgramLayout& layout, const StagedRelease& staged, std::string_view public_key,
                        const ExtractLimits& limits, const ProgramProbe& probe) {
    const auto& version = staged.release.version;
    if (!valid_release_version(version)) return fail(std::string(kBadVersion) + version);
    // Only a newer one replaces the running one.
    if (!is_newer_version(version, layout.running_version)) return fail(with_cause(kCannotSwitch, "版本不比现在的新。"));
    TRY(unpack_release(layout.program_dir, staged.release, staged.archive, staged.sha256, public_key, limits, probe));
    const ProgramSwitchMark mark{version, layout.running_version, staged.sha256, false};
    if (auto marked = write_switch_mark(layout.data_root(), mark); !marked) {
        remove_folder(layout.program_dir / version);
        return fail(with_cause(kCannotSwitch, marked.error()));
    }
    return {};
}

Result<std::optional<ProgramSwitchMark>> begin_first_start(const ProgramLayout& layout) {
    const auto data_root = layout.data_root();
    auto mark = read_switch_mark(data_root);
    if (!mark) return std::optional<ProgramSwitchMark>();
    const FailedRelease release{mark->version, mark->sha256};
    const auto failed = read_failed_releases(data_root);
    const bool tryable = mark->previous == layout.running_version && valid_release_version(mark->version) &&
                         is_newer_version(mark->version, layout.running_version) &&
                         is_program_file(layout.program_dir / mark->version / kProgramFile) &&
                         std::find(failed.begin(), failed.end(), release) == failed.end();
    if (!tryable || mark->started) {
        // Begun before and never settled: whatever stopped that start, the
        // release is not tried again.
        auto recorded = mark->started && tryable ? record_failed_release(data_root, release) : Result<>{};
        remove_switch_mark(data_root);
        if (!recorded) return fail(with_cause("无法记下没装好的版本：", recorded.error()));
        return std::optional<ProgramSwitchMark>();
    }
    mark->started = true;
    TRY(write_switch_mark(data_root, *mark));
    return mark;
}

Result<> confirm_first_start(const ProgramLayout& layout, const ProgramSwitchMark& mark) {
    TRY(replace_link(layout.current_link(), mark.version));
    remove_switch_mark(layout.data_root());
    return {};
}

Result<> reject_first_start(const ProgramLayout& layout, const ProgramSwitchMark& mark) {
    const auto data_root = layout.data_root();
    // Recorded before the mark goes: should the mark stay, the next start
    // still never tries the release again.
    auto recorded = record_failed_release(data_root, FailedRelease{mark.version, mark.sha256});
    remove_switch_mark(data_root);
    if (!recorded) return fail(with_cause("无法记下没装好的版本：", recorded.error()));
    return {};
}

bool on_first_start(const ProgramLayout& layout) {
    const auto mark = read_switch_mark(layout.data_root());
    if (!mark || !mark->started || mark->version != layout.running_version) return false;
    std::error_code ec;
    const auto target = fs::read_symlink(layout.current_link(), ec);
    return !ec && target == fs::path(mark->previous);
}

void clean_program_folder(const ProgramLayout& layout) {
    std::vector<std::string> older;
    std::vector<fs::path> leftovers;
    std::error_code ec;
    for (fs::directory_iterator it(layout.program_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (is_switch_leftover(name)) {
            leftovers.push_back(it->path());
        } else if (name != layout.running_version && valid_release_version(name)) {
            if (compare_versions(name, layout.running_version) == std::strong_ordering::less)
                older.push_back(name);
            else
                leftovers.push_back(it->path());
        }
    }
    // The newest older version stays: the one a failed start goes back to.
    std::sort(older.begin(), older.end(),
              [](const auto& a, const auto& b) { return compare_versions(a, b) == std::strong_ordering::greater; });
    for (std::size_t i = 1; i < older.size(); ++i) leftovers.push_back(layout.program_dir / older[i]);
    for (const auto& path : leftovers) remove_folder(path);
}

}  // namespace tulv::components
