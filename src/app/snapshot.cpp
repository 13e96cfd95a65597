#include "app/snapshot.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "base/json.h"

namespace tulv::app {
namespace {

using json_io::OrderedWriter;

void write_clip(OrderedWriter& w, const Clip& clip) {
    w.begin_object();
    w.key("requestId");
    w.string(clip.requestId);
    w.key("path");
    w.optional_string(clip.path);
    w.key("stream");
    w.optional_string(clip.stream);
    w.key("label");
    w.string(clip.label);
    w.end_object();
}

void write_playback(OrderedWriter& w, const Playback& p) {
    w.begin_object();
    w.key("replyLinger");
    w.begin_object();
    w.key("seconds");
    w.unsigned_integer(p.replyLinger.seconds);
    w.key("msPerCharacter");
    w.unsigned_integer(p.replyLinger.msPerCharacter);
    w.end_object();
    w.key("characterId");
    w.string(p.characterId);
    w.key("ambient");
    w.begin_object();
    w.key("id");
    w.string(p.ambient.id);
    w.key("kind");
    w.string(p.ambient.kind);
    w.key("url");
    w.string(p.ambient.url);
    w.key("repeat");
    w.boolean(p.ambient.repeat);
    w.end_object();
    w.key("reply");
    if (p.reply) {
        w.begin_object();
        w.key("requestId");
        w.string(p.reply->requestId);
        w.key("stream");
        w.string(p.reply->stream);
        w.end_object();
    } else {
        w.null();
    }
    w.end_object();
}

void write_texts(OrderedWriter& w, const std::vector<std::string>& values) {
    w.begin_array();
    for (const auto& value : values) w.string(value);
    w.end_array();
}

nlohmann::json optional_json(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

std::string_view reply_phase_name(ReplyPhase phase) {
    switch (phase) {
        case ReplyPhase::idle: return "idle";
        case ReplyPhase::generating: return "generating";
        case ReplyPhase::ready: return "ready";
        case ReplyPhase::failed: return "failed";
    }
    return "idle";
}

std::string serialize_app_snapshot(const AppSnapshot& s) {
    OrderedWriter w;
    w.begin_object();
    w.key("revision");
    w.unsigned_integer(s.revision);
    w.key("phase");
    w.string(reply_phase_name(s.phase));
    w.key("requestId");
    w.string(s.requestId);
    w.key("clip");
    write_clip(w, s.clip);
    w.key("playback");
    if (s.playback) {
        write_playback(w, *s.playback);
    } else {
        w.null();
    }
    w.key("characterId");
    w.optional_string(s.characterId);
    w.key("overlayVisible");
    w.boolean(s.overlayVisible);
    w.key("clickThrough");
    w.boolean(s.clickThrough);
    w.key("chatOpen");
    w.boolean(s.chatOpen);
    w.key("replyPending");
    w.unsigned_integer(s.replyPending);
    w.key("replyRequestId");
    w.optional_string(s.replyRequestId);
    w.key("replyOptions");
    write_texts(w, s.replyOptions);
    w.key("quiet");
    w.boolean(s.quiet);
    w.key("frozen");
    w.boolean(s.frozen);
    w.key("scale");
    w.number(s.scale);
    w.key("replyVolume");
    w.unsigned_integer(s.replyVolume);
    w.key("music");
    w.boolean(s.music);
    w.key("petCursor");
    w.string(settings::player_settings::pet_cursor_name(s.petCursor));
    w.key("sounds");
    w.boolean(s.sounds);
    w.key("latencyMs");
    if (s.latencyMs) {
        w.number(*s.latencyMs);
    } else {
        w.null();
    }
    w.key("message");
    w.string(s.message);
    w.key("error");
    w.optional_string(s.error);
    w.key("shortcutWarnings");
    write_texts(w, s.shortcutWarnings);
    w.key("chat");
    w.begin_object();
    w.key("busy");
    w.boolean(s.chat.busy);
    w.key("dayContext");
    w.optional_string(s.chat.dayContext);
    w.end_object();
    w.key("attention");
    if (s.attention) {
        w.begin_object();
        w.key("app");
        w.string(s.attention->app);
        w.key("title");
        w.string(s.attention->title);
        w.key("process");
        w.string(s.attention->process);
        w.end_object();
    } else {
        w.null();
    }
    w.key("attentionError");
    w.optional_string(s.attentionError);
    w.key("nowPlaying");
    if (s.nowPlaying) {
        w.begin_object();
        w.key("application");
        w.string(s.nowPlaying->application);
        w.key("title");
        w.string(s.nowPlaying->title);
        w.key("artist");
        w.string(s.nowPlaying->artist);
        w.key("album");
        w.string(s.nowPlaying->album);
        w.key("playing");
        w.boolean(s.nowPlaying->playing);
        w.end_object();
    } else {
        w.null();
    }
    w.end_object();
    return w.take();
}

nlohmann::json state_summary(const AppSnapshot& s) {
    using nlohmann::json;
    json playback = nullptr;
    if (s.playback) {
        const Playback& p = *s.playback;
        playback = json{
            {"replyLinger", {{"seconds", p.replyLinger.seconds}, {"msPerCharacter", p.replyLinger.msPerCharacter}}},
            {"characterId", p.characterId},
            {"ambient", {{"id", p.ambient.id}, {"kind", p.ambient.kind}, {"url", p.ambient.url}, {"repeat", p.ambient.repeat}}},
            {"reply", p.reply ? json{{"requestId", p.reply->requestId}, {"stream", p.reply->stream}} : json(nullptr)},
        };
    }
    return json{
        {"phase", reply_phase_name(s.phase)},
        {"clip",
         {{"requestId", s.clip.requestId}, {"path", optional_json(s.clip.path)}, {"stream", optional_json(s.clip.stream)},
          {"label", s.clip.label}}},
        {"playback", std::move(playback)},
        {"replyId", optional_json(s.replyRequestId)},
        {"replyPending", s.replyPending},
        {"quiet", s.quiet},
        {"frozen", s.frozen},
        {"overlayVisible", s.overlayVisible},
        {"characterId", optional_json(s.characterId)},
        {"error", optional_json(s.error)},
        {"attentionError", optional_json(s.attentionError)},
    };
}

std::uint64_t next_revision(std::uint64_t revision) {
    return revision == std::numeric_limits<std::uint64_t>::max() ? revision : revision + 1;
}

}  // namespace tulv::app
