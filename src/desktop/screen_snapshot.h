// One size-limited picture of the display the player works on, as a JPEG
// data URL: for an outreach turn's moment (with the player's consent, never
// while the screen is locked, not of a window the attention filters
// exclude) and for a computer call's screenshot.
//
// `fit_snapshot_jpeg` scales a grab to at most 1600 px on its longer side
// (pixman's separable linear filter) and encodes it with libjpeg-turbo
// (baseline, 4:4:4) at qualities 70, 55, 40, 30, then again at four fifths
// of the size, until the JPEG is at most 512 KiB.
//
// The snapshot jobs block (the window system, the encoder) and run on the
// blocking pool; they keep no state. `observe_screen_for_outreach` runs on
// the runtime, waits for its job at most 2 s and never fails: every reason
// for no picture is logged (`outreach_screen_skipped`).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/async.h"
#include "base/result.h"
#include "desktop/attention_settings.h"
#include "os/picture.h"

namespace tulv::desktop {
struct Context;
}
namespace tulv::os {
class ScreenGrabber;
class Senses;
}

namespace tulv::desktop::screen_snapshot {

inline constexpr std::uint32_t kLongestSide = 1600;
inline constexpr std::size_t kSnapshotLimit = 524'288;
inline constexpr std::uint32_t kSmallestScalable = 201;
inline constexpr std::chrono::milliseconds kOutreachLimit{2000};

inline constexpr std::string_view kEncodeFailed = "截图编码失败：";
inline constexpr std::string_view kTooLarge = "截图压不到限制以内";
inline constexpr std::string_view kRecordingOff = "电脑活动已关闭";
inline constexpr std::string_view kNoConsent = "没有屏幕录制权限";
inline constexpr std::string_view kFiltersUnreadable = "读不到关注设置";
inline constexpr std::string_view kExcluded = "前台窗口在排除名单里";
inline constexpr std::string_view kTooSlow = "截图超过 2 秒";
inline constexpr std::string_view kLocked = "屏幕已锁定";
inline constexpr std::string_view kDisplaysUnreadable = "读不到显示器：";
inline constexpr std::string_view kNoPrimary = "没有可以截的显示器";
inline constexpr std::string_view kGrabFailed = "截屏失败：";
inline constexpr std::string_view kCallLocked = "the screen is locked";
inline constexpr std::string_view kCallDisplaysUnreadable = "the displays could not be read: ";
inline constexpr std::string_view kCallNoDisplay = "no display to capture";
inline constexpr std::string_view kCallGrabFailed = "the screen could not be captured: ";

struct ScreenSnapshot {
    std::string data_url;
    // The JPEG's length, not the data URL's.
    std::uint64_t bytes = 0;
};

// Why an outreach turn gets no picture: the window in front is one the
// player's filters leave out (the text is kExcluded), or the failure's
// reason.
enum class SnapshotError { excluded, failed };
using OutreachGrab = KindedResult<ScreenSnapshot, SnapshotError>;

// One encoding the fitting tried.
struct Attempt {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int quality = 0;
    bool operator==(const Attempt&) const = default;
};

struct FittedJpeg {
    std::vector<std::uint8_t> jpeg;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int quality = 0;
};

// `limit` and `tried` are for tests and benchmarks; the snapshots use the
// 512 KiB cap.
Result<FittedJpeg> fit_snapshot_jpeg(const os::RgbaPicture& picture, std::size_t limit = kSnapshotLimit,
                                     std::vector<Attempt>* tried = nullptr);

// RGBA scaled to width × height by the separable linear filter, alpha
// carried along.
os::RgbaPicture resample_linear(const os::RgbaPicture& picture, std::uint32_t width, std::uint32_t height);

std::string snapshot_data_url(const std::vector<std::uint8_t>& jpeg);

// What a snapshot looks at: the window in front and the lock (the desktop's
// senses), the displays and their pixels (the grabber).
struct ScreenSources {
    os::Senses& senses;
    os::ScreenGrabber& grabber;
};

OutreachGrab snapshot_for_outreach(ScreenSources sources, const attention_settings::AttentionSettings& settings);
Result<ScreenSnapshot> take_call_snapshot(ScreenSources sources);

// The outreach turn's screen, or none (the reason logged).
Task<std::optional<std::string>> observe_screen_for_outreach(Context& ctx);

void skip_outreach_screen(Context& ctx, std::string_view reason);

}  // namespace tulv::desktop::screen_snapshot
