// The apps task: while the player allows it (`appsEnabled`), the list of
// applications installed and used here (apps_scan.h) is uploaded under this
// device every `appsScanDays` days (7 unless the service says otherwise);
// when the player switches it off, the service is asked to remove the list.
// `appsScannedAt` in the player settings says whether a list is on the
// service and how old it is (the sign-out clears it). A save of the player
// settings signals `Apps::wake`, which ends the task's wait at once.
// Nothing leaves this computer with the switch off, and the list carries
// names, publishers, counts and times, never paths.
//
// One pass ends in a delay or an error: 10 s while signed out, at most 6 h
// otherwise; an error is logged once until a pass succeeds (`apps_failed`)
// and retried after 30 min, or every 30 s while the service does not know
// this device yet ("device_not_found").
//
// `apps_profile` answers the onboarding and game windows with what the
// service made of the list (`appsProfile` of the account), null without one.
//
// Threads: the task runs on the shared runtime, the scan, the device id and
// the settings writes on the blocking pool. `Apps::wake` from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/async.h"
#include "base/result.h"
#include "base/wake.h"
#include "desktop/apps_list.h"

namespace tulv::desktop {
struct Context;
}
namespace tulv::commands {
struct Call;
}

namespace tulv::desktop {

inline constexpr std::string_view kScanFailed = "读取电脑软件时出错。";
inline constexpr std::string_view kDeviceNotFound = "device_not_found";
inline constexpr std::uint64_t kDefaultScanDays = 7;
inline constexpr std::chrono::seconds kSignedOutDelay{10};
inline constexpr std::chrono::seconds kLongestWait{21'600};
inline constexpr std::chrono::seconds kFailureDelay{1'800};
inline constexpr std::chrono::seconds kUnknownDeviceDelay{30};

// The managed state: only the task's wake-up. A signal while the task is not
// waiting ends its next wait at once; several count as one.
struct Apps {
    SinglePermit wake;
};

// What the task reads of the world; tests give their own clock and scan.
class AppsTaskInputs {
public:
    virtual ~AppsTaskInputs() = default;
    // The installed applications (blocking; an exception counts as a failed scan).
    virtual std::vector<App> read_apps() = 0;
    // Seconds since the Unix epoch.
    virtual std::uint64_t now_seconds() = 0;
};

// Why a pass failed, as far as the next wait depends on it.
enum class AppsError {
    // The service does not know this device yet (its code `kDeviceNotFound`).
    unknown_device,
    other,
};

// A pass's delay before the next, or its failure with the logged text.
using AppsPass = KindedResult<std::chrono::seconds, AppsError>;

// What the task keeps between passes.
struct AppsTaskState {
    std::optional<std::string> last_logged;
};

// The days between uploads from the configuration reply: its unsigned,
// non-zero `appsScanDays`, else 7 (a failed request included).
std::uint64_t scan_days(const Result<nlohmann::json>& config);

// One pass: the delay before the next, or the error that ended it.
Task<AppsPass> apps_pass(Context& ctx, AppsTaskInputs& inputs);

// Logs a pass's error unless it repeats the last one, forgets it after a
// pass without, and gives the wait before the next pass.
std::chrono::seconds settle_pass(Context& ctx, AppsTaskState& state, const AppsPass& outcome);

// Pass after pass, each wait ended early by `Apps::wake`; until aborted.
Task<void> apps_scan_task(Context& ctx, AppsTaskInputs& inputs);

// Starts the task once, with the platform's scan; nothing without one.
void spawn_apps_scan(Context& ctx);

// The command `apps_profile` (the caller checked the window): the account's
// `appsProfile` as the service gives it, null when the reply has none; a
// failed request answers its failure text.
Task<Result<nlohmann::json>> apps_profile(commands::Call call);

}  // namespace tulv::desktop
