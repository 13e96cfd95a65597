// The release check, the download and the staging of a release.
//
// The check asks the service's release endpoint (signed like every service
// request) with a request time limit. Staging keeps one verified archive in
// `work/app/update` (0700; files 0600) with `staged.json` naming its version
// and SHA-256. A staged archive is reused only when the release's address
// names a digest, `staged.json` holds that version and digest, and the file
// still has that digest and a valid signature; otherwise the folder is
// emptied and the release downloaded afresh. A download whose digest is not
// the one its address names, or whose signature does not verify, is refused.
//
// Progress (`update-progress` to the window "update") is reported only in
// forced mode. Runs in the update flow's task; files and digests go to the
// blocking pool.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/record.h"
#include "base/result.h"
#include "components/release.h"
#include "components/update_state.h"

namespace tulv::log {
class Logger;
}

namespace tulv::components {

struct Context;

inline constexpr std::string_view kUpdateFolder = "work/app/update";
inline constexpr std::string_view kStagedMetaFile = "staged.json";
inline constexpr std::string_view kUpdateProgressEvent = "update-progress";
inline constexpr std::string_view kCannotKeepStaged = "无法记下更新包。";
inline constexpr std::chrono::seconds kFlowCheckLimit{600};
// A release archive larger than this is no program folder.
inline constexpr std::uint64_t kMaxReleaseBytes = 1024ull * 1024 * 1024;
// A download that receives no byte for this long has stalled.
inline constexpr std::chrono::seconds kDownloadSilenceLimit{60};
// The slowest line a whole download is given time for.
inline constexpr std::uint64_t kSlowestDownloadRate = 16 * 1024;

struct StagedMeta {
    std::string version;
    std::string sha256;
    bool operator==(const StagedMeta&) const = default;
};
BOOST_DESCRIBE_STRUCT(StagedMeta, (), (version, sha256))

// Empties the staging folder and makes it again, private to the player. A
// clean-up that fails is only logged; the folder's creation decides.
Result<> fresh_update_folder(const log::Logger& logger, const std::filesystem::path& folder);

// The check: a release, none, or the failure's text.
Task<Result<std::optional<Release>>> check_release(Context& ctx, std::chrono::seconds limit);

// How long a whole release download may take: the flow's limit, and beyond
// it the time the slowest line needs for the length the server announced
// (or for the largest release, when it announced none).
std::chrono::seconds release_download_limit(std::optional<std::uint64_t> length);

// The share of `length` in whole percent, at most 100; the product saturates.
std::uint8_t update_percent(std::uint64_t received, std::uint64_t length);

// Stores the progress and sends it to the window "update".
void emit_update_progress(Context& ctx, std::string_view stage, std::uint8_t percent);

inline constexpr std::string_view kCannotOpenUpdateWindow = "无法打开强制更新窗口：";

// Forced mode: the flag, then the wiring's window work (an update window
// that did not open is the error), then "checking" 0 and the tray.
Task<Result<>> open_forced_update(Context& ctx);

// Empties `work/app/update`, unless a staged release waits for its restart.
void clean_update_packages(Context& ctx);

struct Staged {
    std::string version;
    bool urgent = false;
};

// Why a staging failed, as far as the flow's log depends on it.
enum class StagingError {
    // Installed by a package or run from a build (`kNotSelfManaged`): the
    // same every hour, so the flow logs it once per run.
    not_self_managed,
    other,
};
using StagingResult = KindedResult<std::optional<Staged>, StagingError>;

// Download and stage: `urgent` is the flow's forced-mode flag, which a
// release that turns out urgent raises (never lowers). None: no release.
Task<StagingResult> download_and_stage_update(Context& ctx, std::shared_ptr<std::atomic<bool>> urgent,
                                              std::optional<Release> release);

}  // namespace tulv::components
