#include "settings/data_root.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/identity.h"
#include "base/atomic_write.h"
#include "base/read_file.h"
#include "os/xdg_base.h"

namespace tulv::settings {
namespace {

namespace fs = std::filesystem;

// The data root holds the player's state: nobody else may list or read it,
// also when an earlier run or another tool made it with a wider mode.
Result<> make_private_folder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0) {
        std::error_code ec;
        if (errno != EEXIST || !fs::is_directory(folder, ec)) return fail(std::string(kCannotCreateFolder));
    }
    if (::chmod(folder.c_str(), 0700) != 0) return fail(std::string(kCannotCreateFolder));
    return {};
}

}  // namespace

DataRootSources process_sources() {
    return {os::environment_value("XDG_DATA_HOME"), os::environment_value("HOME"), os::running_executable()};
}

Result<fs::path> resolve_data_root(const DataRootSources& sources) {
    const auto base = os::xdg_base_folder(sources.xdg_data_home, sources.home, fs::path(".local") / "share");
    if (!base) return fail(std::string(kNoUserFolder));
    const fs::path root = *base / identity::kAppIdentifier;

    if (!sources.executable || !sources.executable->has_parent_path() || !sources.executable->is_absolute())
        return fail(std::string(kNoProgramFolder));
    const fs::path program_folder = sources.executable->parent_path();

    std::error_code ec;
    fs::create_directories(*base, ec);
    if (ec) return fail(std::string(kCannotCreateFolder));
    TRY(make_private_folder(root));
    if (::mkdir((root / "config").c_str(), 0700) != 0 && errno != EEXIST) return fail(std::string(kCannotCreateFolder));
    if (!fs::is_directory(root / "config", ec)) return fail(std::string(kCannotCreateFolder));

    // The player's copy always equals the shipped one after this step; the
    // player's own route choices live in another file.
    const auto shipped = read_file(program_folder / kRouteFile);
    if (!shipped) return fail(std::string(kCannotCopyRoutes));
    if (!atomic_write_file(root / kRouteFile, *shipped)) return fail(std::string(kCannotCopyRoutes));
    return root;
}

std::filesystem::path app_data_dir() {
    auto resolved = resolve_data_root(process_sources());
    if (!resolved) {
        // No logger exists yet: standard error is the only place to say why.
        std::fprintf(stderr, "%s\n", resolved.error().c_str());
        std::fflush(stderr);
        std::exit(kDataDirExitStatus);
    }
    return std::move(*resolved);
}

std::filesystem::path data_dir() {
    static std::once_flag once;
    static std::filesystem::path root;
    std::call_once(once, [] { root = app_data_dir(); });
    return root;
}

}  // namespace tulv::settings
