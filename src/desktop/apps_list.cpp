#include "desktop/apps_list.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "base/utf8.h"
#include "os/glib_ptr_linux.h"

namespace tulv::desktop {
namespace {

constexpr std::array<std::string_view, 14> kAuxiliaryWords = {
    "uninstall", "卸载", "readme", "read me", "release note", "changelog", "documentation",
    "license",   "website", "帮助", "说明", "手册", "更新日志", "官网"};

// The text must be valid UTF-8 (callers check).
std::string lower(std::string_view text) {
    const glib::Text down(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())));
    return down ? std::string(down.get()) : std::string();
}

bool is_alnum(char32_t scalar) { return g_unichar_isalnum(static_cast<gunichar>(scalar)) != 0; }

// Whether one of the alphanumeric runs of a lower-cased text is `wanted`.
bool has_word(std::string_view text, std::string_view wanted) {
    std::size_t pos = 0;
    std::size_t start = 0;
    while (pos <= text.size()) {
        std::size_t at = pos;
        const bool end = pos == text.size();
        const bool cut = end || !is_alnum(utf8::decode(text, pos));
        if (cut) {
            if (text.substr(start, at - start) == wanted) return true;
            if (end) break;
            start = pos;
        }
    }
    return false;
}

template <class T>
void keep_larger(std::optional<T>& into, const std::optional<T>& other) {
    if (other && (!into || *other > *into)) into = other;
}

void merge_into(App& into, const App& other) {
    for (const auto source : other.sources)
        if (std::ranges::find(into.sources, source) == into.sources.end()) into.sources.push_back(source);
    if (!into.publisher) into.publisher = other.publisher;
    keep_larger(into.runs, other.runs);
    keep_larger(into.lastUsed, other.lastUsed);
    keep_larger(into.playMinutes, other.playMinutes);
}

// -1 when `a` goes first, 1 when `b` does, 0 when this level does not tell:
// a present value before an absent one, larger before smaller.
template <class T>
int by_descending(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) return a ? -1 : 1;
    if (!a || *a == *b) return 0;
    return *a > *b ? -1 : 1;
}

bool goes_before(const App& a, const App& b) {
    if (const int c = by_descending(a.lastUsed, b.lastUsed)) return c < 0;
    if (const int c = by_descending(a.playMinutes, b.playMinutes)) return c < 0;
    if (const int c = by_descending(a.runs, b.runs)) return c < 0;
    return a.name < b.name;
}

}  // namespace

std::string unicode_lower(std::string_view text) { return utf8::is_valid(text) ? lower(text) : std::string(); }

App new_observation(std::string name, std::string_view source) {
    App app;
    app.name = std::move(name);
    app.sources.push_back(source);
    return app;
}

bool is_auxiliary_name(std::string_view name) {
    if (!utf8::is_valid(name)) return false;
    const std::string text = lower(name);
    for (const auto word : kAuxiliaryWords)
        if (text.find(word) != std::string::npos) return true;
    return has_word(text, "help") || has_word(text, "manual");
}

std::string merge_key(std::string_view name) {
    if (!utf8::is_valid(name)) return {};
    const std::string_view trimmed = utf8::trim_white_space(name);
    std::string key;
    for (std::size_t pos = 0; pos < trimmed.size();) {
        const std::size_t start = pos;
        if (is_alnum(utf8::decode(trimmed, pos))) key += lower(trimmed.substr(start, pos - start));
    }
    return key;
}

std::vector<App> merge_observations(const std::vector<App>& observations) {
    std::vector<App> apps;
    std::unordered_map<std::string, std::size_t> by_key;
    for (const auto& seen : observations) {
        const std::string key = merge_key(seen.name);
        const std::string_view trimmed = utf8::trim_white_space(seen.name);
        if (key.empty() || utf8::length(trimmed) > kMaxNameLength) continue;
        const auto [found, fresh] = by_key.try_emplace(key, apps.size());
        if (fresh) {
            apps.push_back(seen);
            apps.back().name = std::string(trimmed);
        } else {
            merge_into(apps[found->second], seen);
        }
    }
    order_apps(apps);
    return apps;
}

void order_apps(std::vector<App>& apps) {
    std::ranges::stable_sort(apps, goes_before);
    if (apps.size() > kMaxApps) apps.resize(kMaxApps);
}

nlohmann::json app_json(const App& app) {
    nlohmann::json out = nlohmann::json::object();
    if (app.lastUsed) out["lastUsed"] = *app.lastUsed;
    out["name"] = app.name;
    if (app.playMinutes) out["playMinutes"] = *app.playMinutes;
    if (app.publisher) out["publisher"] = *app.publisher;
    if (app.runs) out["runs"] = *app.runs;
    auto& sources = out["sources"] = nlohmann::json::array();
    for (const auto source : app.sources) sources.push_back(source);
    return out;
}

}  // namespace tulv::desktop
