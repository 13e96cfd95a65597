// The player's preferences: the record, its file `work/app/player-settings.json`
// (exact layout, tolerant reading with defaults, whole-file atomic saving), its
// validation and normalisation, the order in which every writer changes it,
// and the local-time helper behind "quiet until 08:00".
//
// Pure functions may run on any thread. Every writer changes the record in
// memory under the settings lock and hands the file write to the root's
// pending save (see `queue_player_settings_save`). The writes run on the
// blocking pool, never on the main thread, one at a time, the latest record
// winning. Writers whose record must never be in force unless the file holds
// it (the settings page's save, the scale) hold the lock through their write.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/async.h"
#include "base/guarded.h"
#include "base/record.h"
#include "commands/reply.h"
#include "base/result.h"
#include "log/logger.h"

namespace tulv::settings::player_settings {

inline constexpr std::string_view kReadError = "无法读取玩家设置。";
inline constexpr std::string_view kFormatError = "玩家设置文件格式不正确。";
inline constexpr std::string_view kSerialiseError = "无法序列化玩家设置。";
inline constexpr std::string_view kSaveError = "无法保存玩家设置。";
inline constexpr std::string_view kUpdateError = "无法更新玩家设置。";

inline constexpr std::string_view kVolumeError = "音量需要在 0 到 100 之间。";
inline constexpr std::string_view kPluginEntryError = "插件的名字、程序或环境变量不合格。";
inline constexpr std::string_view kPluginNameRepeated = "插件的名字不能重复。";
inline constexpr std::string_view kReservedShortcutError = "这个快捷键已被 Tulv 的其他操作使用。";
inline constexpr std::string_view kSameShortcutsError = "截图快捷键不能和呼唤快捷键相同。";

inline constexpr std::size_t kMaxPlugins = 20;
inline constexpr double kMinScale = 0.8;
inline constexpr double kMaxScale = 2.0;

// The file under the data root.
inline constexpr std::string_view kSettingsFile = "work/app/player-settings.json";

// The computer agent kinds in their fixed order; the built-in "tulv" comes
// first and is the only one always kept.
inline constexpr std::array<std::string_view, 4> kAgentOrder = {"tulv", "claude", "codex", "qwen"};

// The pointer style over the character, written as its name.
enum class PetCursor : std::uint8_t {
    system,
    paw,
    heart,
    star,
    wand,
    finger,
    scratcher,
    hammer,
    pan,
    fish,
    drumstick,
    rose,
};
BOOST_DESCRIBE_ENUM(PetCursor, system, paw, heart, star, wand, finger, scratcher, hammer, pan, fish, drumstick, rose)
// Also read as the one key of an object whose value is null ({"paw": null}).
constexpr record::EnumRules json_enum_rules(const PetCursor*) {
    return {.expected = "a pointer style name", .unit_object = true};
}

// Quiet mode: on until switched off ("forever"), or while the time is before
// `at` (milliseconds since the Unix epoch, written {"at": n}).
struct QuietForever {
    bool operator==(const QuietForever&) const = default;
};
struct QuietAt {
    std::uint64_t at = 0;
    bool operator==(const QuietAt&) const = default;
};
using QuietUntil = std::variant<QuietForever, QuietAt>;

// One of the player's MCP tool plug-ins. `env` is ordered by key bytes, which
// is also its order in the file.
struct Plugin {
    std::string name;
    std::string command;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool enabled = true;

    bool operator==(const Plugin&) const = default;
};
BOOST_DESCRIBE_STRUCT(Plugin, (), (name, command, args, env, enabled))
constexpr record::Rules json_rules(const Plugin*) {
    using record::Absent;
    return {.absent = Absent::keeps_default,
            .fields = {{{.member = "name", .absent = Absent::required}, {.member = "command", .absent = Absent::required}}}};
}

// A default-constructed record is the default record (no file yet).
struct PlayerSettings {
    std::uint8_t volume = 100;
    std::string summon_shortcut = "Ctrl+Alt+N";
    std::string capture_shortcut = "Ctrl+Alt+X";
    bool launch_at_startup = true;
    bool text_replies = true;
    bool voice_replies = true;
    bool music = true;
    bool sounds = true;
    // Empty: this computer takes no work from the gateway.
    std::vector<std::string> computer_agents = {"tulv", "claude", "codex", "qwen"};
    std::vector<Plugin> plugins;
    bool apps_enabled = true;
    bool activity_enabled = true;
    std::optional<std::uint64_t> apps_scanned_at;  // Unix seconds of the last software upload
    bool muted = false;
    std::optional<QuietUntil> quiet_until;
    bool quiet_when_fullscreen = true;
    double scale = 1.0;
    PetCursor pet_cursor = PetCursor::paw;

    bool operator==(const PlayerSettings&) const = default;
};
BOOST_DESCRIBE_STRUCT(PlayerSettings, (),
                      (volume, summon_shortcut, capture_shortcut, launch_at_startup, text_replies, voice_replies,
                       music, sounds, computer_agents, plugins, apps_enabled, activity_enabled, apps_scanned_at,
                       muted, quiet_until, quiet_when_fullscreen, scale, pet_cursor))
// Keys absent from the file take their defaults, but for the three that every
// file of any version holds. `quietUntil` has a form of its own (see the .cpp).
constexpr record::Rules json_rules(const PlayerSettings*) {
    using record::Absent;
    return {.naming = record::Naming::camel_case,
            .absent = Absent::keeps_default,
            .fields = {{{.member = "volume", .absent = Absent::required},
                        {.member = "summon_shortcut", .absent = Absent::required},
                        {.member = "launch_at_startup", .absent = Absent::required}}}};
}

// --- JSON forms ---------------------------------------------------------

// Reads the settings file's text: one JSON object and nothing after it but
// white space. Unknown keys are ignored, missing ones take their defaults
// (`volume`, `summonShortcut` and `launchAtStartup` are required). Any other
// fault is answered with kFormatError.
Result<PlayerSettings> read_player_settings(std::string_view text);

// The same rules for a value that is already parsed (a command's argument).
// The error is a short technical description of the first fault.
Result<PlayerSettings> player_settings_from_value(const nlohmann::json& value);

// The compact form that commands answer with: declared key order, no spaces.
std::string write_player_settings(const PlayerSettings& settings);
// The settings as a command's answer, in their field order.
commands::InvokeResult answer_json(const PlayerSettings& settings);

// The file's form: two-space indentation, no final line break. Equal records
// give identical bytes. Fails with kSerialiseError for a record that could not
// be read back (a scale that is not a finite number).
Result<std::string> write_player_settings_file_text(const PlayerSettings& settings);

// --- Validation -----------------------------------------------------------

// Checks and normalises: shortcut texts in their normalised form, the agent
// list in the fixed order, the scale clamped. The error is the sentence of the
// first rule broken.
Result<PlayerSettings> validate_player_settings(PlayerSettings settings);

// One plug-in entry; the error is "name_invalid", "command_invalid" or
// "env_invalid".
Result<> validate_plugin_entry(const Plugin& plugin);

// --- The file and its writers -------------------------------------------

std::filesystem::path player_settings_path(const std::filesystem::path& data_dir);

// Start-up's read: the defaults when the file does not exist (nothing is
// written), else the file read and validated. Errors: kReadError, kFormatError
// or the validation sentence.
Result<PlayerSettings> load_player_settings(const std::filesystem::path& data_dir);

// Writes the whole file atomically (mode 0600). Errors: kSerialiseError,
// kSaveError; the previous file then stays as it was.
Result<> save_player_settings_file(const PlayerSettings& settings, const std::filesystem::path& data_dir);

// The pending save of a data root. `queue_player_settings_save` is called
// with the settings lock held, right after the record in memory changed, so
// queued records follow the order of the changes; it never waits on the
// file. `flush_pending_save` writes the root's latest queued record (after a
// write in progress ends) and answers how its write ended: kSerialiseError,
// kSaveError, or success also when nothing was queued. Blocking: the blocking
// pool, or the exit path once the loop stopped dispatching. The exit calls
// it for the data root so that no accepted change is lost.
void queue_player_settings_save(const std::filesystem::path& data_dir, const PlayerSettings& settings);
Result<> flush_pending_save(const std::filesystem::path& data_dir);

// Every blocking writer's order: take the settings lock, change a copy,
// validate it, put it in force and queue it; then, without the lock, write
// it. The lock is held from the copy to the store so no other writer's
// change is lost. Answers the stored record, or the write's error (the
// record then stays in force and the next write carries it). Effects on
// other state belong after the return. Blocking: the blocking pool.
Result<PlayerSettings> change_player_settings(Guarded<PlayerSettings>& current,
                                              const std::filesystem::path& data_dir,
                                              const std::function<void(PlayerSettings&)>& change);

// The same, except that a failed write takes the change back (when no other
// writer changed the record since), so the record in force stays what the
// file holds: for switches whose mark must show what was stored.
Result<PlayerSettings> change_player_settings_or_undo(Guarded<PlayerSettings>& current,
                                                      const std::filesystem::path& data_dir,
                                                      const std::function<void(PlayerSettings&)>& change);

// Records when the installed software was last uploaded (none clears it);
// the same order without validation.
Result<> update_player_settings_field(Guarded<PlayerSettings>& current, const std::filesystem::path& data_dir,
                                      std::optional<std::uint64_t> apps_scanned_at);

// --- Local time -------------------------------------------------------------

// The instant (milliseconds since the Unix epoch) of 08:00 local time on `day`
// when it lies after `after_ms`; nothing when it does not, or when 08:00 does
// not exist that day. When 08:00 happens twice, the earlier one counts.
std::optional<std::int64_t> eight_am_after(std::chrono::year_month_day day, std::int64_t after_ms);

// The next 08:00 local time after `now_ms`: today's when still ahead, else
// tomorrow's; nothing when neither exists.
std::optional<std::int64_t> next_eight_am(std::int64_t now_ms);

}  // namespace tulv::settings::player_settings
