#include "plugins/commands.h"

// GCC 12 at -O2 takes the JSON answer of a task whose handler never fails
// (the desktop app's import) for maybe uninitialised where the task machinery
// moves it into the reply (commands/spec.h); it is always set. It is reported
// inside the headers below, so it is switched off before them, as in the
// voice commands.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <nlohmann/json.hpp>

#include "agent/programs.h"

#include "plugins/context.h"
#include "core/core.h"
#include "agent/computer.h"
#include "base/record_json.h"
#include "base/runtime.h"
#include "commands/args.h"
#include "commands/spec.h"
#include "plugins/entries.h"
#include "plugins/plugins_app.h"
#include "plugins/registry.h"

// The plug-in records of the commands' arguments, read by the router
// through argument-dependent lookup: the stored form's rules ("name" and
// "command" required, the rest with defaults, other keys ignored).
namespace tulv::settings::player_settings {

Result<Plugin> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                             std::type_identity<Plugin>) {
    const auto value = TRY(commands::read_argument(p, command, key, std::type_identity<nlohmann::json>{}));
    auto plugin = record::read_value<Plugin>(value, record::Integers::any_form);
    if (!plugin) return fail(commands::invalid_args(key, command, plugin.error()));
    return plugin;
}
constexpr std::string_view argument_type_label(std::type_identity<Plugin>) { return "object (Plugin)"; }

Result<std::vector<Plugin>> read_argument(const commands::Payload& p, std::string_view command,
                                          std::string_view key, std::type_identity<std::vector<Plugin>>) {
    const auto value = TRY(commands::read_argument(p, command, key, std::type_identity<nlohmann::json>{}));
    auto plugins = record::read_value<std::vector<Plugin>>(value, record::Integers::any_form);
    if (!plugins) return fail(commands::invalid_args(key, command, plugins.error()));
    return plugins;
}
constexpr std::string_view argument_type_label(std::type_identity<std::vector<Plugin>>) {
    return "array of objects (Plugin)";
}

}  // namespace tulv::settings::player_settings

namespace tulv::plugins {
namespace {

using namespace commands;
namespace w = window_guards;
namespace ps = settings::player_settings;

inline constexpr std::string_view kNameTaken = "name_taken";
inline constexpr std::string_view kTooMany = "too_many_plugins";

nlohmann::json plugins_answer(const std::vector<Plugin>& plugins) {
    return prewritten_json(record::write_json(plugins));
}

std::set<std::string> names_of(const std::vector<Plugin>& plugins) {
    std::set<std::string> names;
    for (const auto& plugin : plugins) names.insert(plugin.name);
    return names;
}

// The settings write every change goes through; the registry is the
// caller's next step, only after this succeeded.
Task<Result<>> write_plugins(Context& ctx, std::function<void(std::vector<Plugin>&)> change) {
    auto stored = co_await blocking(ctx.runtime.blocking_executor(), [&ctx, change = std::move(change)] {
        return ps::change_player_settings_or_undo(ctx.core.settings, ctx.core.data_dir,
                                                  [&change](ps::PlayerSettings& s) { change(s.plugins); });
    });
    CO_TRY(stored);
    CO_TRY(ctx.quiet.apply_quiet());
    co_return Result<>{};
}

Result<nlohmann::json> plugins_list(const Call& call) {
    return prewritten_json(rows_json(plugin_rows(call.context<Context>())));
}

Task<Result<>> plugin_save(Call call, std::optional<std::string> original, Plugin plugin) {
    CO_TRY(ps::validate_plugin_entry(plugin));
    auto& ctx = call.context<Context>();
    const auto stored = player_plugins(ctx);
    if (names_of(stored).contains(plugin.name) && original != plugin.name) co_return fail(std::string(kNameTaken));
    if (!original && stored.size() >= ps::kMaxPlugins) co_return fail(std::string(kTooMany));
    auto written = co_await write_plugins(ctx, [&original, &plugin](std::vector<Plugin>& list) {
        const auto same = original ? std::ranges::find(list, *original, &Plugin::name) : list.end();
        if (same != list.end()) *same = plugin;
        else list.push_back(plugin);
    });
    CO_TRY(written);
    if (original && *original != plugin.name) ctx.plugins->drop_status(*original);
    refresh_plugin_status(ctx, std::move(plugin));
    co_return Result<>{};
}

Task<Result<>> plugin_toggle(Call call, std::string name, bool enabled) {
    auto& ctx = call.context<Context>();
    auto written = co_await write_plugins(ctx, [&name, enabled](std::vector<Plugin>& list) {
        if (const auto found = std::ranges::find(list, name, &Plugin::name); found != list.end())
            found->enabled = enabled;
    });
    CO_TRY(written);
    const auto stored = player_plugins(ctx);
    if (const auto found = std::ranges::find(stored, name, &Plugin::name); found != stored.end())
        refresh_plugin_status(ctx, *found);
    co_return Result<>{};
}

Task<Result<>> plugin_remove(Call call, std::string name) {
    auto& ctx = call.context<Context>();
    auto written = co_await write_plugins(
        ctx, [&name](std::vector<Plugin>& list) { std::erase_if(list, [&name](const Plugin& p) { return p.name == name; }); });
    CO_TRY(written);
    forget_plugin(ctx, name);
    co_return Result<>{};
}

Result<nlohmann::json> plugins_parse(const Call&, std::string text) {
    return plugins_answer(TRY(parse_mcp_servers(text)));
}

Task<Result<>> plugins_add(Call call, std::vector<Plugin> offered) {
    auto& ctx = call.context<Context>();
    auto taken = names_of(player_plugins(ctx));
    if (taken.size() + offered.size() > ps::kMaxPlugins) co_return fail(std::string(kTooMany));
    for (auto& plugin : offered) {
        plugin.name = unique_plugin_name(plugin_slug(plugin.name), taken);
        plugin.enabled = true;
        CO_TRY(ps::validate_plugin_entry(plugin));
        taken.insert(plugin.name);
    }
    auto written = co_await write_plugins(ctx, [&offered](std::vector<Plugin>& list) {
        list.insert(list.end(), offered.begin(), offered.end());
    });
    CO_TRY(written);
    for (auto& plugin : offered) start_probe(ctx, std::move(plugin));
    wake_beat(ctx);
    co_return Result<>{};
}

Task<Result<nlohmann::json>> plugins_claude_desktop(Call call) {
    auto found = co_await blocking(call.context<Context>().runtime.blocking_executor(), [] {
        const auto env = agent::Environment::current();
        const auto path = claude_desktop_config_path([&env](std::string_view name) { return env.get(name); });
        return read_claude_desktop_plugins(path);
    });
    CO_TRY(found);
    co_return plugins_answer(*found);
}

// clang-format off
constexpr CommandSpec kRows[] = {
    in_place<&plugins_list>("plugins_list", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&plugin_save, Arg<"original", std::optional<std::string>>, Arg<"plugin", Plugin>>(
        "plugin_save", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&plugin_toggle, Arg<"name", std::string>, Arg<"enabled", bool>>(
        "plugin_toggle", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&plugin_remove, Arg<"name", std::string>>("plugin_remove", Gate::signed_in_only, windows(w::kGameOnly)),
    in_place<&plugins_parse, Arg<"text", std::string>>("plugins_parse", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&plugins_add, Arg<"plugins", std::vector<Plugin>>>(
        "plugins_add", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&plugins_claude_desktop>("plugins_claude_desktop", Gate::signed_in_only, windows(w::kGameOnly)),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::plugins
