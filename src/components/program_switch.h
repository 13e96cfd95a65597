// Where this install can update itself, and the switch to a staged release.
//
// An install manages itself only when the running program is
// `<data root>/program/<version>/tulv` and `<data root>/program/current` is a
// link to that very folder (the program is started through the link), or
// when it is the version a switch is trying out (below). Run from anywhere
// else (a build tree, a distribution's package), nothing is staged and
// nothing switched: the package manager owns those files.
//
// The switch runs at the exit, after the loop and the runtime ended: the
// archive is verified once more (it lay on disk since it was staged), then
// extracted beside the versions to `<version>.staging.<32 hex>`, flushed to
// disk, renamed to `<version>`, and its program asked for its version
// (`tulv --version`, within a bound). The switch mark (switch_record.h) is
// then written; `current` does not move yet. What answers its version may
// still fail to start, and only a version that is known to work may decide
// what the menu, autostart and links start: so the next start, made by the
// version `current` names, starts the new one and watches it (first_start.h
// of the application). Once the new version confirms that it set itself up,
// `current` is replaced by a new link renamed over it, so that a crash at
// any moment leaves either the old or the new link; when it ends or stays
// silent first, `current` never moved, the release is recorded as failed
// and the version before it starts instead. Blocking; the exit's thread and
// the start before anything else.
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
#include "components/switch_record.h"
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

// Verifies the staged archive again, unpacks it beside the running version
// and leaves the switch mark for the next start; `current` stays.
Result<> switch_program(const ProgramLayout& layout, const StagedRelease& staged, std::string_view public_key,
                        const ExtractLimits& limits = {}, const ProgramProbe& probe = ask_program_version);

// What a start of the version `current` names finds of the last switch:
// the mark of a new version to start and watch (marked begun, in the same
// step), or none. A mark that is not this version's switch, names a release
// that failed before or a folder without a program, or was begun by a start
// that never settled it (its watcher was killed), is spent: the last one is
// recorded as failed.
Result<std::optional<ProgramSwitchMark>> begin_first_start(const ProgramLayout& layout);

// The new version confirmed its first start: `current` names it.
Result<> confirm_first_start(const ProgramLayout& layout, const ProgramSwitchMark& mark);

// The new version ended or stayed silent before it confirmed: the release
// is recorded as failed and the mark goes; `current` never moved.
Result<> reject_first_start(const ProgramLayout& layout, const ProgramSwitchMark& mark);

// Whether `layout`'s version is the one a switch is trying out right now.
bool on_first_start(const ProgramLayout& layout);

// At start: every version folder but the running one and the newest before
// it goes, with the staging folders and links that a switch left.
void clean_program_folder(const ProgramLayout& layout);

}  // namespace tulv::components
