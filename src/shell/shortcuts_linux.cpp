#include "shell/shortcuts_linux.h"

#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>

#include <nlohmann/json.hpp>

#include <vector>

#include "log/logger.h"
#include "shell/main_loop_linux.h"

namespace tulv::shell {
namespace {

// What outlives a press until its idle callback runs: the handler, reached
// through a weak reference so a press queued just before the facility goes
// away is dropped instead of calling into freed memory.
struct ShortcutDelivery {
    ShortcutHandler handler;
};

struct Binding {
    Shortcut shortcut;
    std::string accelerator;
    std::weak_ptr<ShortcutDelivery> delivery;
};

// keybinder calls this from its X event filter, in the middle of walking its
// own binding list; unbinding from here would change that list under it, so
// the press is handed to the main loop and delivered on its next turn.
void on_key(const char*, void* user_data) {
    auto* binding = static_cast<Binding*>(user_data);
    post_to_main_loop([delivery = binding->delivery, shortcut = binding->shortcut] {
        auto alive = delivery.lock();
        if (!alive) return;
        // A copy: the handler may replace itself or end the facility.
        ShortcutHandler handler = alive->handler;
        if (handler) handler(shortcut, KeyState::pressed);
    });
}

// keybinder lets go of every key and grabs it again when the keymap
// changes; a key pressed in between goes to the focused window instead.
// Written down so that a shortcut that did nothing can be set beside it.
void on_keys_changed(GdkKeymap*, gpointer) {
    log::log_process_event(log::LogLevel::info, "keymap_changed", nlohmann::json::object());
}

class LinuxShortcuts final : public GlobalShortcuts {
public:
    LinuxShortcuts() : m_delivery(std::make_shared<ShortcutDelivery>()) {}

    ~LinuxShortcuts() override {
        for (const auto& binding : m_bindings) keybinder_unbind(binding->accelerator.c_str(), guarded<&on_key>);
    }

    void set_handler(ShortcutHandler handler) override { m_delivery->handler = std::move(handler); }

    Result<> register_shortcut(const Shortcut& shortcut) override {
        std::string text = shortcut_text(shortcut);
        if (is_registered(shortcut)) return fail(fmt::format("快捷键 {} 已经注册。", text));
        auto binding = std::make_unique<Binding>(Binding{shortcut, gtk_accelerator(shortcut), m_delivery});
        // No destroy-notify: keybinder versions differ in whether a failed bind
        // calls it, so the binding stays ours and outlives its keybinder entry.
        if (!keybinder_bind(binding->accelerator.c_str(), guarded<&on_key>, binding.get()))
            return fail(fmt::format("快捷键 {} 已被其他程序占用。", text));
        m_bindings.push_back(std::move(binding));
        return {};
    }

    Result<> unregister_shortcut(const Shortcut& shortcut) override {
        for (auto it = m_bindings.begin(); it != m_bindings.end(); ++it) {
            if ((*it)->shortcut != shortcut) continue;
            keybinder_unbind((*it)->accelerator.c_str(), guarded<&on_key>);
            m_bindings.erase(it);
            return {};
        }
        return fail(fmt::format("快捷键 {} 没有注册。", shortcut_text(shortcut)));
    }

    bool is_registered(const Shortcut& shortcut) const override {
        for (const auto& binding : m_bindings)
            if (binding->shortcut == shortcut) return true;
        return false;
    }

private:
    std::shared_ptr<ShortcutDelivery> m_delivery;
    std::vector<std::unique_ptr<Binding>> m_bindings;
};

}  // namespace

Result<std::unique_ptr<GlobalShortcuts>> create_linux_shortcuts() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return fail("全局快捷键需要 X11 桌面。");
    static bool initialised = false;
    if (!initialised) {
        keybinder_init();
        // Raw accelerators: a binding matches the key code and the modifiers as
        // pressed, so Ctrl+Shift+H is not turned into Ctrl+"H" by the keymap.
        keybinder_set_use_cooked_accelerators(FALSE);
        g_signal_connect(gdk_keymap_get_for_display(display), "keys-changed", G_CALLBACK(guarded<&on_keys_changed>),
                         nullptr);
        initialised = true;
    }
    if (!keybinder_supported()) return fail("全局快捷键需要 X11 桌面。");
    return std::make_unique<LinuxShortcuts>();
}

}  // namespace tulv::shell
