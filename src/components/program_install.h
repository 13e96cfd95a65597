// The per-user install of a release, where no installer of the system does
// it: the release's archive, checked exactly as an update checks it, becomes
// `<data root>/program/<version>/` and `program/current` names it, the
// self-managed layout the update flow then keeps up to date
// (program_switch.h). A release folder holds the release document
// `release.json` (as the release service sends it) and, beside it, the
// archive its address names by digest (`<sha256>.zip`). The uninstall
// removes the program folders and what the update left about them; the
// player's data stays unless it is purged too. Blocking (files, the
// version probe): the command line before anything starts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "components/extract.h"
#include "components/program_switch.h"
#include "components/release.h"

namespace tulv::components {

inline constexpr std::string_view kReleaseDocumentFile = "release.json";

struct ReleaseFiles {
    Release release;
    std::filesystem::path archive;
};

// `release.json` of `folder` (a release document as the service sends it)
// and the archive it names, `<sha256>.zip` in the same folder: an address
// that names no digest is refused, so that no name from the document ever
// reaches the file system.
Result<ReleaseFiles> read_release_folder(const std::filesystem::path& folder);

// The version `program/current` names, when it names a version folder.
std::optional<std::string> installed_version(const std::filesystem::path& program_dir);

// Checks and unpacks the release to `<data_root>/program/<version>/` and
// points `current` at it. Refuses a release older than the installed one;
// the same version is unpacked afresh. The layout of the installed version.
Result<ProgramLayout> install_release(const std::filesystem::path& data_root, const ReleaseFiles& files,
                                      std::string_view public_key, const ExtractLimits& limits = {},
                                      const ProgramProbe& probe = ask_program_version);

// What an uninstall removed, each path once.
struct Removed {
    std::vector<std::filesystem::path> paths;
};

// Removes `<data_root>/program` and the update's own records of it (the
// staged release, the switch mark, the failed releases); with `purge`, the
// whole data root. The paths that were there.
Result<Removed> remove_program_folders(const std::filesystem::path& data_root, bool purge);

}  // namespace tulv::components
