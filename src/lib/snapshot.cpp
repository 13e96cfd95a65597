#include "lib/snapshot.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "util/json.h"

namespace tulv::lib {
namespace {

// Appends `"key":` with a comma before every key but the first of an object.
class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out) : m_out(out) { m_out += '{'; }
    ~ObjectWriter() { m_out += '}'; }

    std::string& key(std::string_view name) {
        if (!m_first) m_out += ',';
        m_first = false;
        json_io::write_string(name, m_out);
        m_out += ':';
        return m_out;
    }

private:
    std::string& m_out;
    bool m_first = true;
};

void text(std::string& out, std::string_view value) { json_io::write_string(value, out); }
void boolean(std::string& out, bool value) { out += value ? "true" : "false"; }
void number(std::string& out, std::uint64_t value) { out += std::to_string(value); }
void real(std::string& out, double value) { out += json_io::format_double(value); }

void optional_text(std::string& out, const std::optional<std::string>& value) {
    if (value) {
        text(out, *value);
    } else {
        out += "null";
    }
}

void texts(std::string& out, const std::vector<std::string>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        text(out, values[i]);
    }
    out += ']';
}

void write_clip(std::string& out, const Clip& clip) {
    ObjectWriter o(out);
    text(o.key("requestId"), clip.requestId);
    optional_text(o.key("path"), clip.path);
    optional_text(o.key("stream"), clip.stream);
    text(o.key("label"), clip.label);
}

void write_playback(std::string& out, const Playback& p) {
    ObjectWriter o(out);
    {
        ObjectWriter linger(o.key("replyLinger"));
        number(linger.key("seconds"), p.replyLinger.seconds);
        number(linger.key("msPerCharacter"), p.replyLinger.msPerCharacter);
    }
    text(o.key("characterId"), p.characterId);
    {
        ObjectWriter ambient(o.key("ambient"));
        text(ambient.key("id"), p.ambient.id);
        text(ambient.key("kind"), p.ambient.kind);
        text(ambient.key("url"), p.ambient.url);
        boolean(ambient.key("repeat"), p.ambient.repeat);
    }
    std::string& reply = o.key("reply");
    if (!p.reply) {
        reply += "null";
        return;
    }
    ObjectWriter r(reply);
    text(r.key("requestId"), p.reply->requestId);
    text(r.key("stream"), p.reply->stream);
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
    std::string out;
    out.reserve(1024);
    {
        ObjectWriter o(out);
        number(o.key("revision"), s.revision);
        text(o.key("phase"), reply_phase_name(s.phase));
        text(o.key("requestId"), s.requestId);
        write_clip(o.key("clip"), s.clip);
        if (s.playback) {
            write_playback(o.key("playback"), *s.playback);
        } else {
            o.key("playback") += "null";
        }
        optional_text(o.key("characterId"), s.characterId);
        boolean(o.key("overlayVisible"), s.overlayVisible);
        boolean(o.key("clickThrough"), s.clickThrough);
        boolean(o.key("chatOpen"), s.chatOpen);
        number(o.key("replyPending"), s.replyPending);
        optional_text(o.key("replyRequestId"), s.replyRequestId);
        texts(o.key("replyOptions"), s.replyOptions);
        boolean(o.key("quiet"), s.quiet);
        boolean(o.key("frozen"), s.frozen);
        real(o.key("scale"), s.scale);
        number(o.key("replyVolume"), s.replyVolume);
        boolean(o.key("music"), s.music);
        text(o.key("petCursor"), player_settings::pet_cursor_name(s.petCursor));
        boolean(o.key("sounds"), s.sounds);
        if (s.latencyMs) {
            real(o.key("latencyMs"), *s.latencyMs);
        } else {
            o.key("latencyMs") += "null";
        }
        text(o.key("message"), s.message);
        optional_text(o.key("error"), s.error);
        texts(o.key("shortcutWarnings"), s.shortcutWarnings);
        {
            ObjectWriter chat(o.key("chat"));
            boolean(chat.key("busy"), s.chat.busy);
            optional_text(chat.key("dayContext"), s.chat.dayContext);
        }
        if (s.attention) {
            ObjectWriter a(o.key("attention"));
            text(a.key("app"), s.attention->app);
            text(a.key("title"), s.attention->title);
            text(a.key("process"), s.attention->process);
        } else {
            o.key("attention") += "null";
        }
        optional_text(o.key("attentionError"), s.attentionError);
        if (s.nowPlaying) {
            ObjectWriter n(o.key("nowPlaying"));
            text(n.key("application"), s.nowPlaying->application);
            text(n.key("title"), s.nowPlaying->title);
            text(n.key("artist"), s.nowPlaying->artist);
            text(n.key("album"), s.nowPlaying->album);
            boolean(n.key("playing"), s.nowPlaying->playing);
        } else {
            o.key("nowPlaying") += "null";
        }
    }
    return out;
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

}  // namespace tulv::lib
