// The real program installed as one that updates itself: it runs from
// `program/1.0.0/` of its data root, started through `program/current`, and
// the development service offers 1.0.1, a signed archive of the built
// program, urgent or not. Not started yet.
#pragma once

#include <memory>

#include "base/result.h"
#include "support/dev_service_updates.h"
#include "support/pet_program.h"
#include "support/program.h"

namespace tulv::testing {

struct SelfUpdatingProgram {
    std::unique_ptr<PetProgram> program;
    std::shared_ptr<DevReleases> releases;
};

inline Result<SelfUpdatingProgram> self_updating_program(bool urgent) {
    auto made = PetProgram::create();
    if (!made) return std::unexpected(std::move(made).error());
    SelfUpdatingProgram out{std::move(*made), nullptr};
    out.program->run_from_own_folder("1.0.0");
    out.releases = add_release_endpoints(out.program->service());
    TRY(publish_program_release(*out.releases, out.program->service().url(), "1.0.1", program_path().string(), urgent));
    return out;
}

}  // namespace tulv::testing
