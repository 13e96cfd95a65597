#include "desktop/screen_snapshot.h"

#include <jpeglib.h>
#include <pixman.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include "desktop/context.h"
#include "core/core.h"
#include "desktop/awareness.h"
#include "base/exception_text.h"
#include "base/guarded.h"
#include "base/text.h"
#include "base/wake.h"
#include "desktop/foreground.h"
#include "log/logger.h"
#include "os/screen_grab.h"
#include "voice/context.h"
#include "voice/permissions.h"

namespace tulv::desktop::screen_snapshot {
namespace {

constexpr int kFirstQuality = 70;
constexpr int kQualityStep = 15;
constexpr int kLowestQuality = 30;
constexpr double kShrink = 0.8;

std::uint32_t scaled(std::uint32_t side, double factor) {
    return static_cast<std::uint32_t>(std::max<long long>(1, std::llround(double(side) * factor)));
}

// libjpeg reports a fatal error by calling `error_exit`, which must not
// return: it jumps back into `encode`, whose locals are all trivial.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char text[JMSG_LENGTH_MAX];
};

void jump_back(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->text);
    std::longjmp(error->back, 1);
}

// Baseline JFIF, Y Cb Cr each sampled 1×1; the fourth byte of each pixel is
// skipped (alpha dropped, not blended).
bool encode(const os::RgbaPicture& picture, int quality, unsigned char** out, unsigned long* size, JpegError& error) {
    jpeg_compress_struct info{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jump_back;
    if (setjmp(error.back)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, size);
    info.image_width = picture.width;
    info.image_height = picture.height;
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    const std::size_t stride = std::size_t(picture.width) * 4;
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPLE*>(picture.rgba.data() + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

Result<std::vector<std::uint8_t>> encode_jpeg(const os::RgbaPicture& picture, int quality) {
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    JpegError error{};
    const bool done = encode(picture, quality, &bytes, &size, error);
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(bytes, &std::free);
    if (!done) return fail(std::string(kEncodeFailed) + error.text);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

struct ImageUnref {
    void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using Image = std::unique_ptr<pixman_image_t, ImageUnref>;

os::RgbaPicture as_picture(os::GrabbedScreen&& screen) {
    return {screen.width, screen.height, std::move(screen.rgba)};
}

Result<std::optional<os::Monitor>> display_of(os::ScreenGrabber& grabber, std::uint64_t window) {
    const auto area = TRY(grabber.window_area(window));
    if (!area) return std::optional<os::Monitor>{};
    const auto monitors = TRY(grabber.monitors());
    const auto index = os::nearest_monitor(*area, monitors);
    if (!index) return std::optional<os::Monitor>{};
    return std::optional<os::Monitor>{monitors[*index]};
}

Result<ScreenSnapshot> fitted_snapshot(os::GrabbedScreen&& screen) {
    const auto fitted = TRY(fit_snapshot_jpeg(as_picture(std::move(screen))));
    return ScreenSnapshot{snapshot_data_url(fitted.jpeg), fitted.jpeg.size()};
}

void log_taken(Context& ctx, std::uint64_t bytes, std::chrono::steady_clock::duration took) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::info, "outreach_screen_taken", std::nullopt,
                   nlohmann::json{{"bytes", bytes}, {"ms", ms}});
}

// The job's answer, handed from the pool to the waiting turn; a job that
// outlives the wait writes into it after nobody reads it any more.
struct Handoff {
    WakeAll done;
    Guarded<std::optional<OutreachGrab>> grab;
};

}  // namespace

os::RgbaPicture resample_linear(const os::RgbaPicture& picture, std::uint32_t width, std::uint32_t height) {
    os::RgbaPicture out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    // pixman reads 32-bit pixels; R G B A bytes in memory are a8b8g8r8 on a
    // little-endian machine.
    auto* source_bits = reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(picture.rgba.data()));
    Image source(pixman_image_create_bits(PIXMAN_a8b8g8r8, int(picture.width), int(picture.height), source_bits,
                                          int(picture.width * 4)));
    Image target(pixman_image_create_bits(PIXMAN_a8b8g8r8, int(width), int(height),
                                          reinterpret_cast<std::uint32_t*>(out.rgba.data()), int(width * 4)));
    const double sx = double(picture.width) / width, sy = double(picture.height) / height;
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
    pixman_image_set_transform(source.get(), &transform);
    pixman_image_set_repeat(source.get(), PIXMAN_REPEAT_PAD);
    // A triangle as wide as two output pixels, sampled in source pixels: the
    // linear filter of support 1, applied to each direction in turn.
    int count = 0;
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &count, pixman_double_to_fixed(std::max(sx, 1.0)), pixman_double_to_fixed(std::max(sy, 1.0)),
        PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_LINEAR, PIXMAN_KERNEL_LINEAR, 4, 4);
    pixman_image_set_filter(source.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
    std::free(params);
    pixman_image_composite32(PIXMAN_OP_SRC, source.get(), nullptr, target.get(), 0, 0, 0, 0, 0, 0, int(width),
                             int(height));
    return out;
}

Result<FittedJpeg> fit_snapshot_jpeg(const os::RgbaPicture& picture, std::size_t limit, std::vector<Attempt>* tried) {
    if (picture.width == 0 || picture.height == 0 ||
        picture.rgba.size() != std::size_t(picture.width) * picture.height * 4)
        return fail(std::string(kEncodeFailed) + "图像大小不对");
    os::RgbaPicture current;
    const os::RgbaPicture* at = &picture;
    if (const auto longer = std::max(picture.width, picture.height); longer > kLongestSide) {
        const double f = double(kLongestSide) / longer;
        current = resample_linear(picture, scaled(picture.width, f), scaled(picture.height, f));
        at = &current;
    }
    for (;;) {
        for (int quality = kFirstQuality;;) {
            if (tried) tried->push_back({at->width, at->height, quality});
            auto jpeg = TRY(encode_jpeg(*at, quality));
            if (jpeg.size() <= limit) return FittedJpeg{std::move(jpeg), at->width, at->height, quality};
            if (quality < kLowestQuality + 1) break;
            quality = std::max(quality - kQualityStep, kLowestQuality);
        }
        if (std::max(at->width, at->height) < kSmallestScalable) return fail(std::string(kTooLarge));
        current = resample_linear(*at, scaled(at->width, kShrink), scaled(at->height, kShrink));
        at = &current;
    }
}

std::string snapshot_data_url(const std::vector<std::uint8_t>& jpeg) {
    return "data:image/jpeg;base64," + text::base64(jpeg.data(), jpeg.size());
}

namespace {

std::unexpected<Failure<SnapshotError>> not_taken(std::string reason) {
    return fail(SnapshotError::failed, std::move(reason));
}

// A lock service that did not answer in time may be showing a lock screen:
// no picture on that word.
bool maybe_locked(Senses& senses) {
    const auto presence = senses.presence();
    return presence.locked || presence.lock_unconfirmed;
}

}  // namespace

OutreachGrab snapshot_for_outreach(ScreenSources sources, const attention_settings::AttentionSettings& settings) {
    if (maybe_locked(sources.senses)) return not_taken(std::string(kLocked));
    auto front = sources.senses.read_foreground(false);
    if (!front) return not_taken(front.error());
    std::optional<os::Monitor> target;
    if (*front) {
        if (!attention_settings::passes_attention_filters(settings, (*front)->window))
            return fail(SnapshotError::excluded, std::string(kExcluded));
        auto found = display_of(sources.grabber, (*front)->handle);
        if (!found) return not_taken(std::string(kDisplaysUnreadable) + found.error());
        target = *found;
    }
    if (!target) {
        auto monitors = sources.grabber.monitors();
        if (!monitors) return not_taken(std::string(kDisplaysUnreadable) + monitors.error());
        const auto primary = os::primary_monitor(*monitors);
        if (!primary) return not_taken(std::string(kNoPrimary));
        target = (*monitors)[*primary];
    }
    auto screen = sources.grabber.grab(*target);
    if (!screen) return not_taken(std::string(kGrabFailed) + screen.error());
    auto snapshot = fitted_snapshot(std::move(*screen));
    if (!snapshot) return not_taken(snapshot.error());
    return *snapshot;
}

Result<ScreenSnapshot> take_call_snapshot(ScreenSources sources) {
    if (maybe_locked(sources.senses)) return fail(std::string(kCallLocked));
    std::optional<os::Monitor> target;
    // A failed lookup of the window in front only loses the choice of display.
    if (auto front = sources.senses.read_foreground(false); front && *front)
        if (auto found = display_of(sources.grabber, (*front)->handle); found) target = *found;
    if (!target) {
        auto monitors = sources.grabber.monitors();
        if (!monitors) return fail(std::string(kCallDisplaysUnreadable) + monitors.error());
        if (monitors->empty()) return fail(std::string(kCallNoDisplay));
        target = (*monitors)[os::primary_monitor(*monitors).value_or(0)];
    }
    auto screen = sources.grabber.grab(*target);
    if (!screen) return fail(std::string(kCallGrabFailed) + screen.error());
    return fitted_snapshot(std::move(*screen));
}

void skip_outreach_screen(Context& ctx, std::string_view reason) {
    log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::info, "outreach_screen_skipped", std::nullopt,
                   nlohmann::json{{"reason", reason}});
}

Task<std::optional<std::string>> observe_screen_for_outreach(Context& ctx) {
    const auto skip = [&ctx](std::string_view reason) {
        skip_outreach_screen(ctx, reason);
        return std::optional<std::string>{};
    };
    if (!activity_enabled(ctx)) co_return skip(kRecordingOff);
    const auto permission = co_await voice::permission_state(ctx.voice, voice::PermissionKind::screen);
    if (permission != voice::PermissionState::granted) {
        // Her glance waits for the player's consent: the card asks them once a run.
        voice::raise_permission_card(ctx.voice, voice::PermissionKind::screen, permission);
        co_return skip(kNoConsent);
    }
    std::optional<attention_settings::AttentionSettings> settings;
    if (auto held = ctx.awareness.attention_settings.lock()) settings = **held;
    if (!settings) co_return skip(kFiltersUnreadable);
    auto senses = ctx.awareness.senses;
    auto grabber = ctx.awareness.screen;
    if (!senses || !grabber) co_return skip(std::string(kGrabFailed) + "没有屏幕来源");

    const auto start = std::chrono::steady_clock::now();
    auto handoff = std::make_shared<Handoff>();
    const auto ticket = handoff->done.listen(co_await asio::this_coro::executor);
    asio::post(ctx.runtime.blocking_executor(), [handoff, senses, grabber, settings = std::move(*settings)] {
        OutreachGrab grab;
        try {
            grab = snapshot_for_outreach({*senses, *grabber}, settings);
        } catch (...) {
            grab = not_taken(current_exception_text());
        }
        *handoff->grab.lock_ignoring_poison() = std::move(grab);
        handoff->done.notify_all();
    });
    (void)co_await ticket->wait(ctx.awareness.outreach_screen_limit);
    auto grab = std::move(*handoff->grab.lock_ignoring_poison());
    if (!grab) co_return skip(kTooSlow);
    // An excluded window's failure says kExcluded: every skip logs the failure's words.
    if (!*grab) co_return skip(grab->error().text);
    auto& taken = **grab;
    log_taken(ctx, taken.bytes, std::chrono::steady_clock::now() - start);
    co_return std::move(taken.data_url);
}

}  // namespace tulv::desktop::screen_snapshot
