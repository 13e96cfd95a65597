#include "pet/scale.h"

#include <cmath>

#include "app/app.h"
#include "app/state.h"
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

Result<> set_pet_scale(app::App& app, double scale) {
    if (!std::isfinite(scale) || scale < 0.8 || scale > 2.0) return fail(std::string(kScaleOutOfRange));
    auto ops = direct_window_ops(app.shell());
    TRY(apply_pet_scale(*ops, scale));
    chat_follow_pet(app);
    auto& core = app.core();
    {
        auto settings = core.settings.lock();
        if (!settings) return fail(std::string(settings::player_settings::kUpdateError));
        auto copy = **settings;
        copy.scale = scale;
        copy = TRY(settings::player_settings::validate_player_settings(std::move(copy)));
        TRY(settings::player_settings::write_player_settings_file_text(copy));
        **settings = copy;
        settings::player_settings::queue_player_settings_save(core.data_dir, copy);
    }
    settings::player_settings::save_pending_in_background(app.runtime().blocking_executor(), core.data_dir,
                                                          core.logger);
    TRY(apply_quiet(app));
    auto changed = app::change_state(app, [scale](app::AppSnapshot& s) { s.scale = scale; });
    if (!changed) return fail(changed.error());
    return {};
}

}  // namespace tulv::pet
