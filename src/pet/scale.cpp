#include "pet/scale.h"

#include <cmath>
#include <functional>

#include "app/app.h"
#include "shell/main_call.h"
#include "core/state.h"
#include "pet/dock_geometry.h"
#include "pet/later_owners.h"
#include "pet/pet_window.h"

namespace tulv::pet {

Result<shell::PhysicalSize> apply_pet_scale(WindowOps& ops, double c) {
    const auto position = TRY(ops.position(kPetLabel));
    const auto size = TRY(ops.size(kPetLabel));
    const double s = TRY(ops.scale(kPetLabel));
    const shell::LogicalSize logical = pet_window_size(c);
    TRY(ops.resize(kPetLabel, logical));
    const std::int64_t w = physical_length(logical.width, s), h = physical_length(logical.height, s);
    TRY(ops.move(kPetLabel, {saturate_round(double(position.x + size.width - w)),
                             saturate_round(double(position.y + size.height - h))}));
    return shell::PhysicalSize{int(std::min<std::int64_t>(w, INT32_MAX)), int(std::min<std::int64_t>(h, INT32_MAX))};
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

Result<> resize_for_scale(app::App& app, double scale) {
    if (!std::isfinite(scale) || scale < 0.8 || scale > 2.0) return fail(std::string(kScaleOutOfRange));
    auto ops = direct_window_ops(app.shell());
    TRY(apply_pet_scale(*ops, scale));
    chat_follow_pet(app);
    return {};
}

Task<Result<>> set_pet_scale(app::App* app, double scale) {
    std::function<Result<>()> resize = [app, scale] { return resize_for_scale(*app, scale); };
    auto resized = co_await shell::call_on_main(app->shell(), std::move(resize));
    CO_TRY(resized);
    auto store = [app, scale] { return store_scale(app->core(), scale); };
    auto stored = co_await blocking(app->runtime().blocking_executor(), std::move(store));
    CO_TRY(stored);
    auto quiet = apply_quiet(*app);
    CO_TRY(quiet);
    auto changed = core::change_state(app->core(), [scale](core::AppSnapshot& s) { s.scale = scale; });
    if (!changed) co_return fail(changed.error());
    co_return Result<>{};
}

}  // namespace tulv::pet
