#include "core/snapshot.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "base/record_json.h"

namespace tulv::core {
namespace {

nlohmann::json optional_json(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

std::string serialize_app_snapshot(const AppSnapshot& snapshot) { return record::write_json(snapshot); }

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
        {"phase", record::enum_name(s.phase)},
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

commands::InvokeResult answer_json(const AppSnapshot& snapshot) {
    return commands::prewritten_json(serialize_app_snapshot(snapshot));
}

}  // namespace tulv::core
