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
    // The key's code when it was grabbed.
    unsigned code = 0;
};

// The key code an accelerator's key has in the keymap now; 0 when none.
unsigned key_code(const std::string& accelerator) {
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
    if (key == 0) return 0;
    return XKeysymToKeycode(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), key);
}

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

class LinuxShortcuts final : public GlobalShortcuts {
public:
    LinuxShortcuts() : m_delivery(std::make_shared<ShortcutDelivery>()) {
        m_keys_changed = g_signal_connect(gdk_keymap_get_for_display(gdk_display_get_default()), "keys-changed",
                                          G_CALLBACK(guarded<&LinuxShortcuts::on_keys_changed>), this);
    }

    ~LinuxShortcuts() override {
        g_signal_handler_disconnect(gdk_keymap_get_for_display(gdk_display_get_default()), m_keys_changed);
        for (const auto& binding : m_bindings) keybinder_unbind(binding->accelerator.c_str(), guarded<&on_key>);
    }

    void set_handler(ShortcutHandler handler) override { m_delivery->handler = std::move(handler); }

    Result<> register_shortcut(const Shortcut& shortcut) override {
        std::string text = shortcut_text(shortcut);
        if (is_registered(shortcut)) return fail(fmt::format("快捷键 {} 已经注册。", text));
        auto binding = std::make_unique<Binding>(Binding{shortcut, gtk_accelerator(shortcut), m_delivery});
        binding->code = key_code(binding->accelerator);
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
    // A keymap change grabs again only the keys whose codes it moved: most
    // changes move none (one comes with about the first key typed on the
    // display in the program's life), and a key let go of and grabbed again
    // goes meanwhile to the focused window, so a shortcut pressed right then
    // was lost.
    static void on_keys_changed(GdkKeymap*, gpointer self) {
        int moved = 0;
        for (const auto& binding : static_cast<LinuxShortcuts*>(self)->m_bindings) {
            const unsigned code = key_code(binding->accelerator);
            if (code == binding->code) continue;
            keybinder_unbind(binding->accelerator.c_str(), guarded<&on_key>);
            if (keybinder_bind(binding->accelerator.c_str(), guarded<&on_key>, binding.get())) binding->code = code;
            ++moved;
        }
        log::log_process_event(log::LogLevel::info, "keymap_changed", nlohmann::json{{"keysMoved", moved}});
    }

    std::shared_ptr<ShortcutDelivery> m_delivery;
    std::vector<std::unique_ptr<Binding>> m_bindings;
    gulong m_keys_changed = 0;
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
        // keybinder's own answer to a keymap change lets go of every key and
        // grabs each again; the facility does it for the keys that moved only.
        // Its handler is the keymap's one without data (the toolkit's carry
        // their widget); a keybinder that connects otherwise is left as is.
        g_signal_handlers_block_matched(gdk_keymap_get_for_display(display),
                                        static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                        g_signal_lookup("keys-changed", GDK_TYPE_KEYMAP), 0, nullptr, nullptr, nullptr);
        initialised = true;
    }
    if (!keybinder_supported()) return fail("全局快捷键需要 X11 桌面。");
    return std::make_unique<LinuxShortcuts>();
}

}  // namespace tulv::shell
