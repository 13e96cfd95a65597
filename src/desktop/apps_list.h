// The list of installed and used applications that the apps scan uploads:
// the `App` record, observations (one sighting in one source), the name
// filter that keeps uninstallers and help pages out, and the merge of all
// sightings of one application into one record, ordered by recent use and
// cut to 400. Text rules are Unicode (GLib's tables): lower-casing, letters
// and digits, white space.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tulv::desktop {

// Where an application was seen; the service knows exactly these labels.
inline constexpr std::string_view kStartMenu = "start_menu";
inline constexpr std::string_view kDesktop = "desktop";
inline constexpr std::string_view kInstalled = "installed";
inline constexpr std::string_view kUserAssist = "userassist";
inline constexpr std::string_view kSteam = "steam";

inline constexpr std::size_t kMaxApps = 400;
inline constexpr std::size_t kMaxNameLength = 120;

struct App {
    std::string name;
    std::optional<std::string> publisher;
    // In the order of first sighting, no repeats.
    std::vector<std::string_view> sources;
    std::optional<std::uint32_t> runs;
    // Seconds since the Unix epoch.
    std::optional<std::uint64_t> lastUsed;
    std::optional<std::uint64_t> playMinutes;
    bool operator==(const App&) const = default;
};

// Lists the installed and used applications (blocking; an exception counts
// as a failed scan).
class InstalledApps {
public:
    virtual ~InstalledApps() = default;
    virtual std::vector<App> read_installed_apps() = 0;
};

// One sighting: the name, the one source, nothing else known yet.
App new_observation(std::string name, std::string_view source);

// Unicode lower case of UTF-8 text; empty for text that is not UTF-8.
std::string unicode_lower(std::string_view text);

// Whether a name is an uninstaller, a document or a help page rather than a
// program: it holds one of the telling words, or one of its alphanumeric
// runs is exactly "help" or "manual".
bool is_auxiliary_name(std::string_view name);

// The merge key of a name: its letters and digits, lower-cased, joined; empty
// when it has none. The name is trimmed first.
std::string merge_key(std::string_view name);

// All sightings of one key become one record named as first seen (trimmed);
// sightings with an empty key or a trimmed name over 120 characters are
// dropped. Then ordered by last use, play minutes and runs (each descending,
// absent values after present ones), then by name; at most 400 kept.
std::vector<App> merge_observations(const std::vector<App>& observations);

// The stable order of the list (see `merge_observations`); cuts to 400.
void order_apps(std::vector<App>& apps);

// The record as the service takes it: keys in byte order, absent fields left
// out.
nlohmann::json app_json(const App& app);

}  // namespace tulv::desktop
