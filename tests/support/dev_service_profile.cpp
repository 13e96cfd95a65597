#include "dev_service_profile.h"

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <tuple>

#include "base/read_file.h"
#include "dev_service_characters.h"

namespace tulv::testing {

using nlohmann::json;

namespace {

struct SampleState {
    DevPlayers* players = nullptr;
    std::mutex mutex;
    // Requests so far per player, character, voice and locale.
    std::map<std::tuple<std::string, std::string, std::string, std::string>, int> asked;

    // Whether the sample is still being made: the first two requests of each.
    bool still_making(std::string player, std::string character, std::string voice, std::string locale) {
        std::lock_guard lock(mutex);
        return ++asked[{std::move(player), std::move(character), std::move(voice), std::move(locale)}] <= 2;
    }
};

constexpr int kMaxLevel = 2;

std::string form_value(const DevRequest& request, const char* key) {
    const auto form = dev_read_form(request.query);
    if (!form) return {};
    const auto found = form->find(key);
    return found == form->end() ? std::string() : found->second;
}

}  // namespace

std::string dev_voice_sample_bytes() { return read_file(dev_media_dir() / "voice-sample.mp3").value_or(""); }

std::vector<std::string> dev_voices_of(std::string_view character) {
    if (character == kDevRain) return {"warm", "bright"};
    if (character == kDevAsh) return {"low"};
    return {};
}

void add_profile_endpoints(DevService& service) {
    auto state = std::make_shared<SampleState>();
    state->players = &service.players();
    const auto signed_in = [](const DevRequest& request) { return !request.bearer().empty(); };

    for (const std::string_view id : {kDevRain, kDevAsh, kDevStar}) {
        const std::string base = "/api/characters/" + std::string(id);
        service.route("GET", base + "/voices", [signed_in, id = std::string(id)](const DevRequest& request) {
            if (!signed_in(request)) return DevReply::error(401, "session_invalid");
            return DevReply::json(200, json{{"voices", dev_voices_of(id)}});
        });
        service.route("GET", base + "/voice-sample", [state, signed_in, id = std::string(id)](const DevRequest& request) {
            if (!signed_in(request)) return DevReply::error(401, "session_invalid");
            const std::string voice = form_value(request, "voice");
            const auto voices = dev_voices_of(id);
            if (!voice.empty() && std::ranges::find(voices, voice) == voices.end())
                return DevReply::error(404, "voice_sample_unavailable");
            const std::string player = state->players->player_of(request.bearer());
            if (state->still_making(player, id, voice, form_value(request, "locale")))
                return DevReply::json(202, json{{"status", "pending"}});
            return DevReply::text(200, dev_voice_sample_bytes(), "audio/mpeg");
        });
    }

    service.route("POST", "/api/account/content-level", [state](const DevRequest& request) {
        if (!state->players->account_record(request.bearer())) return DevReply::error(401, "session_invalid");
        const json body = json::parse(request.body, nullptr, false);
        const json level = body.is_object() ? body.value("level", json()) : json();
        if (!level.is_number_unsigned() || level.get<std::uint64_t>() > kMaxLevel)
            return DevReply::error(422, "content_level_invalid");
        state->players->change(state->players->player_of(request.bearer()),
                               [&](DevPlayer& player) { player.content_level = level.get<int>(); });
        return DevReply::json(200, *state->players->account_record(request.bearer()));
    });
}

}  // namespace tulv::testing
