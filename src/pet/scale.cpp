#include "pet/scale.h"

#include <cmath>
#include <functional>

#include "pet/context.h"
#include "shell/geometry.h"
#include "core/core.h"
#include "shell/main_call.h"
#include "core/state.h"
#include "pet/dock_geometry.h"
#include "pet/pet_window.h"

namespace tulv::pet {

shell::PhysicalPosition kept_corner(const WindowFrame& read, const std::optional<AskedFrame>& asked) {
    const auto& position = asked ? asked->position : read.position;
    const auto& size = asked ? asked->size : read.size;
    return {saturate_round(double(position.x) + size.width), saturate_round(double(position.y) + size.height)};
}

bool frame_landed(const WindowFrame& read, const AskedFrame& asked) {
    return read.position == asked.position && read.size == asked.size;
}

AskedFrame frame_at_corner(shell::PhysicalPosition corner, shell::PhysicalSize size) {
    return {{saturate_round(double(corner.x) - size.width), saturate_round(double(corner.y) - size.height)}, size};
}

void note_pet_frame(pet::Context& ctx) {
    auto asked = ctx.pet_window.asked_frame.lock_ignoring_poison();
    if (!*asked) return;
    auto read = direct_window_ops(ctx.shell)->frame(kPetLabel);
    if (read && frame_landed(*read, **asked)) asked->reset();
}

Result<shell::PhysicalSize> apply_pet_scale(WindowOps& ops, double c, std::optional<AskedFrame>& asked) {
    const WindowFrame read = TRY(ops.frame(kPetLabel));
    const shell::PhysicalPosition corner = kept_corner(read, asked);
    const shell::LogicalSize logical = pet_window_size(c);
    const std::int64_t w = physical_length(logical.width, read.scale), h = physical_length(logical.height, read.scale);
    const shell::PhysicalSize size{int(std::min<std::int64_t>(w, INT32_MAX)), int(std::min<std::int64_t>(h, INT32_MAX))};
    TRY(ops.resize(kPetLabel, logical));
    const AskedFrame wanted = frame_at_corner(corner, size);
    TRY(ops.move(kPetLabel, wanted.position));
    // A window that stands as asked already reports nothing more.
    if (frame_landed(read, wanted))
        asked.reset();
    else
        asked = wanted;
    return size;
}

namespace {

// Blocking: the settings lock is held through the write, so no other writer
// changes the record between this copy and its replacement, and the record
// in force never holds a scale the file does not. The write goes through the
// root's pending save, behind any write in progress, so an older record
// cannot land after this one.
Result<> store_scale(core::AppCore& core, double scale) {
    namespace ps = settings::player_settings;
    auto settings = core.settings.lock();
    if (!settings) return fail(std::string(ps::kUpdateError));
    auto copy = **settings;
    copy.scale = scale;
    copy = TRY(ps::validate_player_settings(std::move(copy)));
    TRY(ps::write_player_settings_file_text(copy));
    ps::queue_player_settings_save(core.data_dir, copy);
    TRY(ps::flush_pending_save(core.data_dir));
    **settings = std::move(copy);
    return {};
}

}  // namespace

Result<> resize_for_scale(pet::Context& ctx, double scale) {
    if (!std::isfinite(scale) || scale < 0.8 || scale > 2.0) return fail(std::string(kScaleOutOfRange));
    auto ops = direct_window_ops(ctx.shell);
    // A copy, written back after: the main thread is the only writer here.
    std::optional<AskedFrame> asked = *ctx.pet_window.asked_frame.lock_ignoring_poison();
    auto resized = apply_pet_scale(*ops, scale, asked);
    *ctx.pet_window.asked_frame.lock_ignoring_poison() = asked;
    TRY(resized);
    ctx.neighbours.chat_follow_pet();
    return {};
}

Task<Result<>> set_pet_scale(pet::Context* ctx, double scale) {
    std::function<Result<>()> resize = [ctx, scale] { return resize_for_scale(*ctx, scale); };
    auto resized = co_await shell::call_on_main(ctx->shell.loop, std::move(resize));
    CO_TRY(resized);
    auto store = [ctx, scale] { return store_scale(ctx->core, scale); };
    auto stored = co_await blocking(ctx->runtime.blocking_executor(), std::move(store));
    CO_TRY(stored);
    auto quiet = ctx->neighbours.apply_quiet();
    CO_TRY(quiet);
    auto changed = core::change_state(ctx->core, [scale](core::AppSnapshot& s) { s.scale = scale; });
    if (!changed) co_return fail(changed.error());
    co_return Result<>{};
}

}  // namespace tulv::pet
