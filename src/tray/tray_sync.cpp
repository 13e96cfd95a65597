#include "tray/tray_sync.h"

#include <boost/asio/post.hpp>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/identity.h"
#include "core/core.h"
#include "core/state.h"
#include "characters/catalog.h"
#include "settings/locale_store.h"
#include "shell/loop.h"
#include "shell/tray.h"
#include "shell/window_icon.h"
#include "tray/context.h"
#include "tray/quiet.h"
#include "tray/tray_avatar.h"

namespace tulv::tray {
namespace {

using nlohmann::json;

constexpr double kFadedAlpha = 0.45;

void log_tray(const Context& ctx, std::string_view event, std::string error) {
    log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::error, event, std::nullopt,
                   json{{"error", std::move(error)}});
}

struct Inputs {
    std::optional<std::string> character_id;
    TrayView view;
};

Result<std::optional<Inputs>> read_inputs(const Context& ctx) {
    core::AppCore& core = ctx.core;
    Inputs in;
    auto locale = settings::locale_store::player_locale_tag(core.catalogue.state);
    if (!locale) return std::optional<Inputs>{};
    in.view.locale = std::move(*locale);
    {
        auto state = core.state.lock();
        if (!state) return fail(std::string(core::kStateReadError));
        in.view.overlay_visible = (*state)->overlayVisible;
        in.view.click_through = (*state)->clickThrough;
        in.character_id = (*state)->characterId;
    }
    settings::player_settings::PlayerSettings settings;
    {
        auto locked = core.settings.lock();
        if (!locked) return fail(std::string(settings::player_settings::kReadError));
        settings = **locked;
    }
    in.view.capture_shortcut = settings.capture_shortcut;
    in.view.muted = settings.muted;
    in.view.music = settings.music;
    in.view.quiet_active = quiet::quiet_active(settings.quiet_until, log::now_millis());
    in.view.quiet_when_fullscreen = settings.quiet_when_fullscreen;
    in.view.update_waiting = ctx.state.update_waiting.load();
    return std::optional<Inputs>(std::move(in));
}

bool needs_lookup(const TrayIconCache& cache, const std::string& id) {
    const auto& shown = cache.shown_character;
    return !shown || shown->id != id || !shown->avatar_url;
}

// Reads the character's catalogue entry on the blocking pool and asks for
// another refresh when it brought something new; a failed look-up is not
// reported (the tooltip falls back to the product's name).
void start_lookup(const Context& ctx, std::string id) {
    boost::asio::post(ctx.blocking, [&ctx, state = &ctx.state, id = std::move(id)] {
        auto entry = characters::catalog::find_catalog_entry(ctx.core.data_dir, id);
        bool changed = false;
        if (auto cache = state->icon.lock()) {
            (*cache)->lookup_id.reset();
            if (entry) {
                TrayCharacter found{id, entry->name, entry->avatarUrl};
                const auto& old = (*cache)->shown_character;
                changed = !old || old->id != found.id || old->name != found.name || old->avatar_url != found.avatar_url;
                (*cache)->shown_character = std::move(found);
            }
        }
        if (changed) post_tray_sync(ctx);
    });
}

shell::TrayImage default_icon() {
    const auto rgba = shell::default_window_icon_rgba();
    return {shell::kWindowIconSize, shell::kWindowIconSize, {rgba.begin(), rgba.end()}};
}

shell::TrayImage faded(const shell::TrayImage& image) {
    shell::TrayImage out = image;
    for (std::size_t i = 3; i < out.rgba.size(); i += 4)
        out.rgba[i] = static_cast<std::uint8_t>(std::lround(out.rgba[i] * kFadedAlpha));
    return out;
}

// Phase A: tooltip and image. The first failure ends the phase.
Result<> sync_icon(const Context& ctx, shell::TrayIcon* icon, TrayState& tray, const Inputs& in) {
    if (!icon) return fail(std::string(kTrayMissing));

    std::string tooltip;
    std::optional<std::string> url;
    bool request_avatar = false;
    {
        auto cache = tray.icon.lock();
        if (!cache) return fail(std::string(kTrayBroken));
        TrayIconCache& c = **cache;
        if (in.character_id && needs_lookup(c, *in.character_id) && c.lookup_id != in.character_id) {
            c.lookup_id = *in.character_id;
            start_lookup(ctx, *in.character_id);
        }
        const TrayCharacter* current =
            in.character_id && c.shown_character && c.shown_character->id == *in.character_id ? &*c.shown_character
                                                                                                : nullptr;
        tooltip = current ? current->name : std::string(identity::kProductName);
        if (current) url = current->avatar_url;
        c.wanted_avatar_url = url;
        request_avatar = url && !c.avatars.contains(*url) && c.requested_avatar_url != url;
        if (c.tooltip == tooltip) tooltip.clear();
    }
    if (!tooltip.empty()) {
        TRY(icon->set_tooltip(tooltip));
        if (auto cache = tray.icon.lock()) (*cache)->tooltip = tooltip;
    }
    if (request_avatar) {
        if (auto cache = tray.icon.lock()) (*cache)->requested_avatar_url = url;
        start_tray_avatar(ctx, *url);
    }

    auto cache = tray.icon.lock();
    if (!cache) return fail(std::string(kTrayBroken));
    TrayIconCache& c = **cache;
    TrayAvatar avatar;
    if (url) {
        if (auto found = c.avatars.find(*url); found != c.avatars.end()) avatar = found->second;
    }
    const AppliedIcon key{avatar ? url : std::nullopt, avatar && (in.view.quiet_active || !in.view.overlay_visible)};
    if (c.applied_icon == key) return {};
    TRY(icon->set_image(avatar ? (key.dimmed ? faded(*avatar) : *avatar) : default_icon()));
    c.applied_icon = key;
    return {};
}

// Phase B: the menu, built once, then kept in line with the view.
Result<> sync_menu(const Context& ctx, shell::TrayIcon* icon, TrayState& tray, const TrayView& view,
                   TrayRefresh refresh) {
    auto last = tray.last_view.lock();
    if (!last) return fail(std::string(kTrayBroken));
    if (refresh == TrayRefresh::unforced && **last == view) return {};
    const TrayTexts texts = TRY(tray_texts(ctx.core.catalogue.state));
    if (!icon) return fail(std::string(kTrayMissing));
    if (!tray.menu_built) {
        TRY(icon->set_menu(build_tray_menu(texts)));
        tray.menu_built = true;
    }
    // Once in, "restart" stays: the update waits until the program ends.
    if (view.update_waiting && (!**last || !(**last)->update_waiting)) TRY(icon->insert_entry(0, restart_entry(texts)));
    TRY(bring_menu_in_line(*icon, view, texts));
    **last = view;
    return {};
}

}  // namespace

Result<> sync_tray(const Context& ctx, TrayRefresh refresh) {
    TrayState* tray = &ctx.state;
    if (!tray->icon_up.load()) return {};
    const auto inputs = TRY(read_inputs(ctx));
    if (!inputs) return {};
    // Looked up once per refresh; both phases use what it found.
    shell::TrayIcon* icon = ctx.tray.find_icon(kTrayId);
    if (auto shown = sync_icon(ctx, icon, *tray, *inputs); !shown)
        log_tray(ctx, "tray_avatar_failed", shown.error());
    return sync_menu(ctx, icon, *tray, inputs->view, refresh);
}

void sync_tray_logged(const Context& ctx, TrayRefresh refresh) {
    if (auto synced = sync_tray(ctx, refresh); !synced) log_tray(ctx, "tray_sync_failed", synced.error());
}

void post_tray_sync(const Context& ctx, TrayRefresh refresh) {
    ctx.loop.post_to_main([&ctx, refresh] { sync_tray_logged(ctx, refresh); });
}

void store_tray_avatar(TrayState& state, const std::string& url, TrayAvatar avatar) {
    auto cache = state.icon.lock();
    if (!cache) return;
    TrayIconCache& c = **cache;
    if (c.avatars.size() >= kAvatarCacheLimit)
        std::erase_if(c.avatars, [&c](const auto& entry) { return entry.first != c.wanted_avatar_url; });
    c.avatars[url] = std::move(avatar);
    if (c.requested_avatar_url == url) c.requested_avatar_url.reset();
}

}  // namespace tulv::tray
