#include "conversation/turn_request.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/json.h"
#include "base/utf8.h"

namespace tulv::conversation::turn_request {
namespace {

// Writes one object member by member, in the order of the calls.
class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out) : m_out(out) { m_out.push_back('{'); }
    ~ObjectWriter() { m_out.push_back('}'); }

    void key(std::string_view name) {
        if (!m_first) m_out.push_back(',');
        m_first = false;
        json_io::write_string(name, m_out);
        m_out.push_back(':');
    }
    void text(std::string_view name, std::string_view value) {
        key(name);
        json_io::write_string(value, m_out);
    }
    void text_cut(std::string_view name, std::string_view value, std::size_t limit) {
        text(name, utf8::take_scalars(value, limit));
    }
    void flag(std::string_view name, bool value) {
        key(name);
        m_out += value ? "true" : "false";
    }
    void true_only(std::string_view name, bool value) {
        if (value) flag(name, true);
    }
    void optional_text(std::string_view name, const std::optional<std::string>& value) {
        if (value) text(name, *value);
    }
    void raw(std::string_view name, std::string_view json_text) {
        key(name);
        m_out += json_text;
    }
    std::string& out() { return m_out; }

private:
    std::string& m_out;
    bool m_first = true;
};

void write_input(const TurnInput& input, std::string& out) {
    ObjectWriter w(out);
    struct Visit {
        ObjectWriter& w;
        void operator()(const Said& v) const {
            w.text("kind", "said");
            w.text("text", v.text);
        }
        void operator()(const Arrival&) const { w.text("kind", "arrival"); }
        void operator()(const Summon&) const { w.text("kind", "summon"); }
        void operator()(const Outreach& v) const {
            w.text("kind", "outreach");
            w.text("outreach", v.outreach);
        }
        void operator()(const FriendFile& v) const {
            w.text("kind", "friend_file");
            w.text("delivery", v.delivery);
        }
    };
    std::visit(Visit{w}, input);
}

void write_moment(const Moment& m, std::string& out) {
    ObjectWriter w(out);
    w.text("time", m.time);
    w.text("timeZone", m.time_zone);
    if (m.foreground) {
        w.key("foreground");
        ObjectWriter f(out);
        f.text_cut("title", m.foreground->title, kTitleLimit);
        f.text_cut("process", m.foreground->process, kProcessLimit);
    }
    if (m.now_playing) {
        w.key("nowPlaying");
        ObjectWriter t(out);
        t.text_cut("title", m.now_playing->title, kTrackLimit);
        t.text_cut("artist", m.now_playing->artist, kTrackLimit);
    }
    // Checked, not rewritten, so its members keep the order they came in.
    if (m.today && json_io::parse_strict(*m.today)) w.raw("today", *m.today);
    if (!m.recent.empty()) {
        w.key("recent");
        out.push_back('[');
        bool first = true;
        for (const auto& app : m.recent) {
            if (!first) out.push_back(',');
            first = false;
            ObjectWriter a(out);
            a.text_cut("app", app.app, kRecentAppLimit);
            a.raw("minutes", std::to_string(app.minutes));
        }
        out.push_back(']');
    }
    w.true_only("watching", m.watching);
    w.optional_text("screen", m.screen);
}

void write_appearance(const Appearance& a, std::string& out) {
    ObjectWriter w(out);
    w.optional_text("framing", a.framing);
    w.optional_text("pose", a.pose);
    w.optional_text("preparing", a.preparing);
}

}  // namespace

std::string write_turn_request(const TurnRequest& r) {
    std::string out;
    {
        ObjectWriter w(out);
        w.key("input");
        write_input(r.input, out);
        w.key("moment");
        write_moment(r.moment, out);
        w.key("appearance");
        write_appearance(r.appearance, out);
        w.text("locale", r.locale);
        w.text("reply", r.reply == ReplyMedium::video ? "video" : "text");
        w.flag("speak", r.speak);
        w.flag("bubbles", r.bubbles);
        w.true_only("thread", r.thread);
        w.optional_text("task", r.task);
        w.true_only("replies", r.replies);
        w.optional_text("friendFile", r.friend_file);
        w.true_only("entrance", r.entrance);
        w.optional_text("dayContext", r.day_context);
    }
    return out;
}

}  // namespace tulv::conversation::turn_request
