#include "os/foreground_linux.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "os/away_linux.h"
#include "os/sound_check.h"
#include "os/sound_check_linux.h"
#include "os/x_window_linux.h"

namespace tulv::os {
namespace {


constexpr long kTolerance = 2;
// Installed programs change rarely; the index of desktop entries is built
// again after this long, not at every tick.
constexpr std::chrono::minutes kEntriesLifetime{1};

// Trimmed, and valid UTF-8 whatever the window sets (a broken byte would
// make the day unwritable as JSON): invalid bytes become U+FFFD.
std::string trim(std::string_view text) {
    std::string valid;
    for (std::size_t at = 0; at < text.size();) utf8::append(valid, utf8::decode(text, at));
    return std::string(utf8::trim_white_space(valid));
}

std::string file_name(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The name shown for an application: the last path component, without a
// trailing ".exe" (exact case), which Windows programs run under Wine carry
// in their window class.
std::string app_label(std::string_view name) {
    std::string label = file_name(name);
    if (label.ends_with(".exe")) label.resize(label.size() - 4);
    return label;
}

// The lower-cased file name of the process's executable; its short name
// where the link cannot be read (another user's process).
std::string process_name(pid_t pid) {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    std::string name;
    if (!error) {
        name = exe.filename().string();
        // A replaced executable keeps its old name with this mark.
        if (name.ends_with(" (deleted)")) name.resize(name.size() - 10);
    } else {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::getline(comm, name);
    }
    return ascii::to_lower(name);
}

// Desktop entries by what a window can be matched with.
struct EntryIndex {
    std::map<std::string, std::string> by_wm_class;    // lower-cased StartupWMClass
    std::map<std::string, std::string> by_id;           // lower-cased id without ".desktop"
    std::map<std::string, std::string> by_executable;   // lower-cased file name
    std::chrono::steady_clock::time_point built{};
};

EntryIndex build_entries() {
    EntryIndex index;
    index.built = std::chrono::steady_clock::now();
    GList* all = g_app_info_get_all();
    for (GList* item = all; item; item = item->next) {
        auto* info = G_APP_INFO(item->data);
        const char* name = g_app_info_get_name(info);
        if (!name || !*name) continue;
        if (G_IS_DESKTOP_APP_INFO(info))
            if (const char* wm_class = g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(info)))
                index.by_wm_class.emplace(ascii::to_lower(wm_class), name);
        if (const char* id = g_app_info_get_id(info)) {
            std::string key = ascii::to_lower(id);
            if (key.ends_with(".desktop")) key.resize(key.size() - 8);
            index.by_id.emplace(std::move(key), name);
        }
        if (const char* exe = g_app_info_get_executable(info)) index.by_executable.emplace(ascii::to_lower(file_name(exe)), name);
    }
    g_list_free_full(all, g_object_unref);
    return index;
}

class XSenses final : public Senses {
public:
    explicit XSenses(OwnProcess ours) : m_ours(std::move(ours)) {}

    Result<std::optional<ForegroundInfo>> read_foreground(bool measure_full_screen) override {
        auto looked = m_x.look([&] { return look(measure_full_screen); });
        if (!looked) return fail(std::string(kWindowListFailed) + looked.error());
        auto& [info, errored] = *looked;
        // The window went away while we looked: nothing in front.
        if (errored) return std::optional<ForegroundInfo>{};
        return std::move(info);
    }

    Presence presence() override {
        const auto read = os::read_linux_presence();
        const auto idle = read.idle ? std::chrono::duration_cast<std::chrono::seconds>(*read.idle).count() : 0;
        return {idle, read.locked, read.lock_unconfirmed};
    }

    bool sound_playing() override { return sound_check::linux_sound_playing(); }

private:
    bool has_atom(Window window, const char* property_name, const char* value) {
        auto items = m_x.property(window, property_name, XA_ATOM);
        return items && std::find(items->begin(), items->end(), m_x.atom(value)) != items->end();
    }

    std::optional<pid_t> window_pid(Window window) {
        XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* values = nullptr;
        int event_base = 0, error_base = 0;
        std::optional<pid_t> pid;
        if (XResQueryExtension(m_x.display(), &event_base, &error_base) &&
            XResQueryClientIds(m_x.display(), 1, &spec, &count, &values) == Success) {
            for (long i = 0; i < count && !pid; ++i)
                if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID) {
                    const pid_t found = XResGetClientPid(&values[i]);
                    if (found > 0) pid = found;
                }
            XResClientIdsDestroy(count, values);
        }
        if (pid) return pid;
        if (auto items = m_x.property(window, "_NET_WM_PID", XA_CARDINAL); items && !items->empty())
            return static_cast<pid_t>((*items)[0]);
        return std::nullopt;
    }

    std::string title(Window window) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(m_x.display(), window, m_x.atom("_NET_WM_NAME"), 0, 4096, False, m_x.atom("UTF8_STRING"),
                               &actual, &format, &count, &after, &data) == Success &&
            data && format == 8)
            out.assign(reinterpret_cast<char*>(data), count);
        if (data) XFree(data);
        if (!out.empty()) return trim(out);
        XTextProperty text{};
        if (XGetWMName(m_x.display(), window, &text) && text.value) {
            char** list = nullptr;
            int items = 0;
            if (Xutf8TextPropertyToTextList(m_x.display(), &text, &list, &items) >= Success && list && items > 0)
                out = list[0];
            if (list) XFreeStringList(list);
            XFree(text.value);
        }
        return trim(out);
    }

    std::pair<std::string, std::string> wm_class(Window window) {
        XClassHint hint{};
        if (!XGetClassHint(m_x.display(), window, &hint)) return {};
        std::pair<std::string, std::string> out{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        return out;
    }

    std::string app_name(const std::pair<std::string, std::string>& klass, const std::string& process) {
        if (std::chrono::steady_clock::now() - m_entries.built > kEntriesLifetime) m_entries = build_entries();
        const std::string name = ascii::to_lower(klass.first);
        const std::string cls = ascii::to_lower(klass.second);
        for (const auto* map : {&m_entries.by_wm_class, &m_entries.by_id})
            for (const auto& key : {cls, name})
                if (!key.empty())
                    if (auto found = map->find(key); found != map->end()) return found->second;
        if (auto found = m_entries.by_executable.find(process); !process.empty() && found != m_entries.by_executable.end())
            return found->second;
        return klass.second;
    }

    std::optional<ForegroundInfo> look(bool measure_full_screen) {
        const Window root = DefaultRootWindow(m_x.display());
        if (!m_x.single_window(root, "_NET_SUPPORTING_WM_CHECK")) return std::nullopt;
        const auto active = m_x.single_window(root, "_NET_ACTIVE_WINDOW");
        if (!active) return std::nullopt;
        const auto pid = window_pid(*active);
        if (pid && m_ours(*pid)) return std::nullopt;
        if (has_atom(*active, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP") ||
            has_atom(*active, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK") ||
            has_atom(*active, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"))
            return std::nullopt;
        ForegroundInfo info;
        info.handle = *active;
        info.window.title = title(*active);
        info.window.process = pid ? trim(process_name(*pid)) : std::string();
        std::string app = trim(app_name(wm_class(*active), info.window.process));
        if (app.empty()) app = info.window.process;
        info.window.app = app_label(app);
        if (measure_full_screen) info.full_screen = covers_its_monitor(*active, root);
        return info;
    }

    bool covers_its_monitor(Window window, Window root) {
        Display* display = m_x.display();
        const auto frame = x_window::frame_of(display, window, root);
        if (!frame) return false;
        // The monitor holding most of the window is the one it must fill.
        const auto monitors = x_window::monitors(display, root);
        const auto nearest = std::ranges::max_element(
            monitors, {}, [&](const x_window::Frame& m) { return x_window::overlap(*frame, m); });
        return nearest != monitors.end() && x_window::covers(*frame, *nearest, kTolerance);
    }

    const OwnProcess m_ours;
    x_window::Connection m_x;
    EntryIndex m_entries;
};

}  // namespace

std::unique_ptr<Senses> create_linux_senses(OwnProcess ours) { return std::make_unique<XSenses>(std::move(ours)); }

}  // namespace tulv::os
