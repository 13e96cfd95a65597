// What the program remembers of its own switches between versions, beside
// the relaunch file under `work/app`:
//
// - `program_switch.json`, the mark of the last switch (the new version, the
//   one it replaced, the archive's digest, and whether a start of the new
//   version began). The exit writes it before `current` moves; the new
//   version's first start marks it begun, and deletes it once its set-up
//   went through. A start that finds its own switch begun and never
//   confirmed is a new version that cannot start: it goes back.
// - `failed_releases.json`, the releases whose switch failed (version and
//   digest), so that the flow never tries one of them again and the program
//   does not restart over and over into the same failure.
//
// Blocking (files); any thread that may block.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "base/result.h"
#include "components/release.h"

namespace tulv::components {

inline constexpr std::string_view kSwitchMarkFile = "work/app/program_switch.json";
inline constexpr std::string_view kFailedReleasesFile = "work/app/failed_releases.json";
// The flow meets a release it already failed to switch to.
inline constexpr std::string_view kReleaseFailedBefore = "上次没能换到这个版本，等更新的版本：";

struct ProgramSwitchMark {
    std::string version;
    std::string previous;
    std::string sha256;
    bool started = false;
    bool operator==(const ProgramSwitchMark&) const = default;
};
BOOST_DESCRIBE_STRUCT(ProgramSwitchMark, (), (version, previous, sha256, started))

struct FailedRelease {
    std::string version;
    std::string sha256;
    bool operator==(const FailedRelease&) const = default;
};
BOOST_DESCRIBE_STRUCT(FailedRelease, (), (version, sha256))

struct FailedReleases {
    std::vector<FailedRelease> releases;
};
BOOST_DESCRIBE_STRUCT(FailedReleases, (), (releases))

// The mark; none when missing or not a valid record.
std::optional<ProgramSwitchMark> read_switch_mark(const std::filesystem::path& data_dir);
Result<> write_switch_mark(const std::filesystem::path& data_dir, const ProgramSwitchMark& mark);
void remove_switch_mark(const std::filesystem::path& data_dir);

// The failed releases; an unreadable file counts as none.
std::vector<FailedRelease> read_failed_releases(const std::filesystem::path& data_dir);
// Adds one (the newest few are kept).
Result<> record_failed_release(const std::filesystem::path& data_dir, const FailedRelease& failed);

// Whether `release` is one that failed: the same version, and, when its
// address names a digest, the same digest (a corrected archive of the same
// version is another release).
bool failed_before(const std::vector<FailedRelease>& failed, const Release& release);

}  // namespace tulv::components
