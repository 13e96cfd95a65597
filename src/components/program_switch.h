// Where this install can update itself, and the switch to a staged release.
//
// An install manages itself only when the running program is
// `<data root>/program/<version>/tulv` and `<data root>/program/current` is a
// link to that very folder (the program is started through the link). Run
// from anywhere else (a build tree, a distribution's package), nothing is
// staged and nothing switched: the package manager owns those files.
//
// The switch runs at the exit, after the loop and the runtime ended: the
// archive is verified once more (it lay on disk since it was staged), then
// extracted beside the versions to `<version>.staging.<32 hex>`, flushed to
// disk, renamed to `<version>`, and its program asked for its version
// (`tulv --version`, within a bound): only a program that runs becomes
// current. The switch mark (switch_record.h) is written, and `current`
// replaced by a new link renamed over it, so that a crash at any moment
// leaves either the old or the new link. A failure switches nothing. The
// next start settles the mark: the new version's first start marks it
// begun and confirms it once set up; a second start that finds it begun
// goes back to the previous version. Blocking; the exit's thread and the
// start before the loop.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "components/extract.h"
#include "components/release.h"
#include "components/update_state.h"

namespace tulv::components {

inline constexpr std::string_view kNotSelfManaged = "这个安装方式不能自动更新。";
inline constexpr std::string_view kProgramFile = "tulv";

struct ProgramLayout {
    std::filesystem::path program_dir;  // <data root>/program
    std::string running_version;
    std::filesystem::path current_link() const { return program_dir / "current"; }
    // The program as the next start runs it: through the link.
    std::filesystem::path current_program() const { return current_link() / kProgramFile; }
    // The per-user data folder the program folder lies in.
    std::filesystem::path data_root() const { return program_dir.parent_path(); }
};

// The layout when `executable` (resolved, as /proc/self/exe gives it) runs
// from a self-managed folder of `data_root`; nothing otherwise.
std::optional<ProgramLayout> self_managed_layout(const std::filesystem::path& data_root,
                                                 const std::filesystem::path& executable);

inline constexpr std::chrono::seconds kVersionAnswerBound{30};

// Runs `program --version`; ok when it answers `version` in time.
using ProgramProbe = std::function<Result<>(const std::filesystem::path& program, std::string_view version)>;
Result<> ask_program_version(const std::filesystem::path& program, std::string_view version);

// What `tulv --version` answers: the version folder it runs from
// (`program/<version>/tulv`), else the version it was built as.
std::string answered_version(const std::optional<std::filesystem::path>& executable, std::string_view built);

// The archive checked as every update checks it (its SHA-256 against
// `known_sha256` when given, the digest its address names, the signature
// against `public_key`) before anything is written (`program_dir` is made
// only then); then extracted beside
// the versions, flushed, renamed to `<program_dir>/<version>` and its
// program asked its version. `current` is left as it is. A failure leaves
// no folder of this version behind.
Result<> unpack_release(const std::filesystem::path& program_dir, const Release& release,
                        const std::filesystem::path& archive, const std::optional<std::string>& known_sha256,
                        std::string_view public_key, const ExtractLimits& limits = {},
                        const ProgramProbe& probe = ask_program_version);

// `current` names `version` (a fresh link renamed over it, in one step).
Result<> point_current(const ProgramLayout& layout, const std::string& version);

// Verifies the staged archive again and makes its version the current one.
Result<> switch_program(const ProgramLayout& layout, const StagedRelease& staged, std::string_view public_key,
                        const ExtractLimits& limits = {}, const ProgramProbe& probe = ask_program_version);

// The last switch as a start finds it, before anything else runs:
// `went_back` when the new version had begun a start already and never
// confirmed it: `current` names the previous version again, the release is
// recorded as failed, and the program is to start afresh through `current`.
enum class LastSwitch { none, first_start, went_back };
Result<LastSwitch> settle_last_switch(const ProgramLayout& layout);

// The new version is set up: its switch holds.
void confirm_switch(const ProgramLayout& layout);

// The exec of the new version failed: `current` goes back to the running
// version and the release is recorded as failed. True when it went back.
Result<bool> undo_switch(const ProgramLayout& layout);

// At start: every version folder but the running one and the newest before
// it goes, with the staging folders and links that a switch left.
void clean_program_folder(const ProgramLayout& layout);

}  // namespace tulv::components
