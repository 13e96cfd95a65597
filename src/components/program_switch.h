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
// extracted beside the versions to `<version>.staging.<32 hex>`, renamed to
// `<version>`, and `current` replaced by a new link renamed over it, so that
// a crash at any moment leaves either the old or the new link. A failure
// switches nothing. Blocking; the exit's thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "components/extract.h"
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
};

// The layout when `executable` (resolved, as /proc/self/exe gives it) runs
// from a self-managed folder of `data_root`; nothing otherwise.
std::optional<ProgramLayout> self_managed_layout(const std::filesystem::path& data_root,
                                                 const std::filesystem::path& executable);

// Verifies the staged archive again and makes its version the current one.
Result<> switch_program(const ProgramLayout& layout, const StagedRelease& staged, std::string_view public_key,
                        const ExtractLimits& limits = {});

}  // namespace tulv::components
