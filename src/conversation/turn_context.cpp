#include "conversation/turn_context.h"

#include <nlohmann/json.hpp>

#include "conversation/context.h"
#include "core/core.h"
#include "desktop/awareness.h"
#include "desktop/day_file.h"
#include "desktop/day_summary.h"
#include "desktop/screen_snapshot.h"

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "core/state.h"
#include "characters/playback_state.h"
#include "conversation/conversation.h"
#include "game/game_sync.h"
#include "settings/locale_store.h"
#include "base/ascii.h"
#include "base/read_file.h"
#include "base/utf8.h"

namespace tulv::conversation::turn_context {
namespace {

namespace tr = conversation::turn_request;
using conversation::ReplyTrigger;

// /etc/timezone holds one short zone name; anything larger is not read.
constexpr std::size_t kTimeZoneFileLimit = 4096;

// "Area/City", "UTC", "Etc/GMT+8": letters, digits and "/_-+", no "..".
bool looks_like_zone(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find("..") != std::string_view::npos) return false;
    return ascii::only_alnum_or(name, "/_-+");
}

// The part of a path after its "zoneinfo/" folder.
std::optional<std::string> zone_of_path(std::string_view path) {
    constexpr std::string_view kFolder = "zoneinfo/";
    const auto at = path.rfind(kFolder);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view name = path.substr(at + kFolder.size());
    // The "posix/" and "right/" trees hold the same zones under a prefix.
    for (const std::string_view tree : {"posix/", "right/"})
        if (name.starts_with(tree)) name.remove_prefix(tree.size());
    if (!looks_like_zone(name)) return std::nullopt;
    return std::string(name);
}

// Today's summary and the last half hour, the recorded day from memory;
// yesterday's file only in the first half hour after midnight.
void read_activity(Context& ctx, std::int64_t now, Facts& facts) {
    auto& store = ctx.awareness.activity;
    const auto today = desktop::day_file::local_date(now);
    const auto day = desktop::recorded_day::activity_day_cached(store, today, now);
    facts.today = desktop::day_summary::today_moment(desktop::day_summary::day_summary(day, now));
    std::vector<desktop::day_file::Span> spans;
    if (const auto earlier = desktop::day_file::local_date(now - desktop::day_summary::kRecentWindow); earlier != today)
        spans = desktop::recorded_day::activity_day_cached(store, earlier, now).spans;
    spans.insert(spans.end(), day.spans.begin(), day.spans.end());
    facts.recent = desktop::day_summary::recent_apps(spans, now);
}

std::string cut(const std::string& text, std::size_t scalars) { return std::string(utf8::take_scalars(text, scalars)); }

std::optional<std::string> unless_empty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// The playback media and the later video being prepared; the companion's
// character and idle clip were copied with the rest of its state. An
// unusable lock leaves its part unknown.
void read_shown(Context& ctx, Shown& shown) {
    if (auto media = ctx.playback.media.lock()) shown.media = **media;
    if (auto queue = ctx.conversation.replies().reply_queue().lock(); queue && (*queue)->later) {
        shown.later_character = (*queue)->later->character_id;
        shown.later_action = (*queue)->later->action;
    }
}

}  // namespace

BuiltTurn build_turn_request(const turn_opener::TurnOpener& opener, const Facts& facts) {
    const ReplyTrigger trigger = turn_opener::trigger_of(opener);
    const bool arrival = trigger == ReplyTrigger::arrival;
    const bool video = !arrival && !facts.text_replies && !facts.quiet && facts.playback_for_character &&
                       facts.game_wants_video;
    BuiltTurn out;
    out.video = video;
    tr::TurnRequest& r = out.request;
    r.input = turn_opener::turn_input(opener);
    r.moment.time = facts.time;
    r.moment.time_zone = facts.time_zone;
    if (facts.attention) r.moment.foreground = tr::Window{cut(facts.attention->title, 1000), cut(facts.attention->process, 260)};
    if (facts.now_playing) r.moment.now_playing = tr::Track{cut(facts.now_playing->title, 500), cut(facts.now_playing->artist, 500)};
    if (facts.activity_enabled) {
        r.moment.today = facts.today;
        for (const auto& recent : facts.recent)
            r.moment.recent.push_back({recent.app, static_cast<std::uint64_t>(std::max<std::int64_t>(recent.minutes, 0))});
        r.moment.watching = facts.watching;
    }
    if (std::holds_alternative<turn_opener::Outreach>(opener)) r.moment.screen = facts.screen;
    r.locale = facts.locale;
    r.reply = video ? tr::ReplyMedium::video : tr::ReplyMedium::text;
    r.speak = !video && !facts.muted && !facts.quiet && (arrival || facts.voice_replies);
    r.bubbles = true;
    r.replies = true;
    if (!video) r.friend_file = turn_opener::accompanied_delivery(opener);
    r.entrance = arrival;
    if (turn_opener::message_text(opener)) r.day_context = facts.day_context;
    r.appearance = facts.appearance;
    return out;
}

tr::Appearance appearance_of(const Shown& shown, std::string_view character) {
    tr::Appearance out;
    if (shown.later_character == character && shown.later_action) out.preparing = unless_empty(*shown.later_action);
    if (shown.character_id != character || !shown.idle_id || !shown.media ||
        shown.media->manifest.characterId != character)
        return out;
    for (const auto& framing : shown.media->manifest.framings)
        for (const auto& idle : framing.idles)
            if (idle.video.id == *shown.idle_id) {
                out.framing = unless_empty(framing.id);
                out.pose = unless_empty(idle.pose);
                return out;
            }
    return out;
}

Result<std::string> time_zone_name(const ZoneSources& s) {
    if (s.tz_variable && !s.tz_variable->empty()) {
        std::string_view tz = *s.tz_variable;
        if (tz.starts_with(':')) tz.remove_prefix(1);
        if (tz.starts_with('/')) {
            if (auto name = zone_of_path(tz)) return *name;
        } else if (looks_like_zone(tz)) {
            return std::string(tz);
        }
        return fail(std::string(kTimeZoneUnreadable) + "TZ=" + *s.tz_variable + " 不是时区名");
    }
    if (s.etc_timezone) {
        const auto name = utf8::trim_white_space(*s.etc_timezone);
        if (looks_like_zone(name)) return std::string(name);
    }
    if (s.localtime_link) {
        if (auto name = zone_of_path(*s.localtime_link)) return *name;
        return fail(std::string(kTimeZoneUnreadable) + "/etc/localtime 指向 " + *s.localtime_link);
    }
    if (s.localtime_exists) return fail(std::string(kTimeZoneUnreadable) + "/etc/localtime 不是时区链接");
    return std::string("UTC");
}

ZoneSources read_zone_sources() {
    namespace fs = std::filesystem;
    ZoneSources s;
    if (const char* tz = std::getenv("TZ")) s.tz_variable = tz;
    if (const auto text = read_file("/etc/timezone", kTimeZoneFileLimit); text && !text->empty())
        s.etc_timezone = text->substr(0, text->find('\n'));
    std::error_code ec;
    if (fs::is_symlink("/etc/localtime", ec)) {
        const auto target = fs::read_symlink("/etc/localtime", ec);
        if (!ec) s.localtime_link = target.string();
    }
    s.localtime_exists = fs::exists("/etc/localtime", ec);
    return s;
}

std::string local_rfc3339(std::time_t at) { return desktop::day_file::rfc3339_local(at); }

Result<BuiltTurn> gather_turn_request(Context& ctx, const std::string& character_id,
                                      const turn_opener::TurnOpener& opener, Sensed sensed) {
    core::AppCore& core = ctx.core;
    Facts facts;
    Shown shown;
    facts.watching = sensed.watching;
    facts.screen = std::move(sensed.screen);
    {
        auto settings = core.settings.lock();
        if (!settings) return fail(std::string(kSettingsUnreadable));
        facts.text_replies = (*settings)->text_replies;
        facts.voice_replies = (*settings)->voice_replies;
        facts.muted = (*settings)->muted;
        facts.activity_enabled = (*settings)->activity_enabled;
    }
    {
        auto state = core.state.lock();
        if (!state) return fail(std::string(kCompanionUnreadable));
        facts.quiet = (*state)->quiet;
        facts.playback_for_character = (*state)->characterId == character_id && (*state)->playback.has_value();
        facts.attention = (*state)->attention;
        facts.now_playing = (*state)->nowPlaying;
        shown.character_id = (*state)->characterId;
        shown.idle_id = (*state)->idle_id;
    }
    read_shown(ctx, shown);
    facts.appearance = appearance_of(shown, character_id);
    facts.game_wants_video = game::wants_video_replies(ctx.game.sync(), character_id);
    facts.time_zone = TRY(time_zone_name(read_zone_sources()));
    const std::time_t now = std::time(nullptr);
    facts.time = local_rfc3339(now);
    if (facts.activity_enabled) read_activity(ctx, now, facts);

    if (turn_opener::message_text(opener)) {
        bool held = false;
        {
            auto state = core.state.lock();
            if (!state) return fail(std::string(kStateBroken));
            held = (*state)->chat.dayContext.has_value();
        }
        if (held) {
            std::optional<std::string> taken;
            auto changed = core::change_state(ctx.core, [&](core::AppSnapshot& s) { taken = std::exchange(s.chat.dayContext, std::nullopt); });
            if (!changed) return fail(std::string(kCompanionNotUpdated));
            facts.day_context = std::move(taken);
        }
    }
    facts.locale = TRY(settings::locale_store::player_locale(core.catalogue.state));
    return build_turn_request(opener, facts);
}

Task<Sensed> sense_moment(Context& ctx, turn_opener::TurnOpener opener) {
    Sensed sensed;
    if (desktop::activity_enabled(ctx.desktop)) sensed.watching = co_await desktop::sound_playing(ctx.desktop);
    if (std::holds_alternative<turn_opener::Outreach>(opener))
        sensed.screen = co_await desktop::screen_snapshot::observe_screen_for_outreach(ctx.desktop);
    co_return sensed;
}

}  // namespace tulv::conversation::turn_context
