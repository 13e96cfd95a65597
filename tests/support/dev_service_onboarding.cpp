#include "dev_service_onboarding.h"

#include <mutex>

#include "base/read_file.h"
#include "dev_service_characters.h"

namespace tulv::testing {

using nlohmann::json;

struct DevOnboarding::State {
    DevPlayers* players = nullptr;
    mutable std::mutex mutex;
    int held_intros = 0;
    int intro_calls = 0;
    std::string base_url;
};

namespace {

constexpr std::string_view kClipPrefix = "/dev/intro/";

std::optional<json> object_body(const DevRequest& request) {
    auto value = json::parse(request.body, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

// Three questions: one to pick freely (max 0), one single, one of at most two;
// and the persona's choices.
json survey() {
    const auto question = [](const char* id, int max, std::initializer_list<const char*> options) {
        json list = json::array();
        for (const char* option : options) list.push_back(option);
        return json{{"id", id}, {"max", max}, {"options", std::move(list)}};
    };
    const auto texts = [](std::initializer_list<const char*> list) {
        json out = json::array();
        for (const char* t : list) out.push_back(t);
        return out;
    };
    return json{{"questions", json::array({question("hobbies", 0, {"music", "games", "books", "walks"}),
                                           question("evening", 1, {"home", "out"}),
                                           question("comfort", 2, {"listen", "distract", "advise"})})},
                {"persona", json{{"talkStyles", texts({"thoughtful", "gentle", "playful", "calm", "custom"})},
                                 {"bonds", texts({"friend", "romance"})},
                                 {"roles", texts({"companion", "mentor"})}}}};
}

DevReply intro(DevOnboarding::State& state, std::string_view character) {
    std::lock_guard lock(state.mutex);
    const int call = ++state.intro_calls;
    const bool ready = state.held_intros <= 0;
    if (!ready) --state.held_intros;
    json lines = json::array();
    const char* texts[] = {"你好呀，终于见到你了。", "以后就让我陪着你吧。"};
    for (int step = 0; step < 2; ++step)
        lines.push_back(json{{"step", step},
                             {"text", texts[step]},
                             {"reply", step == 0 ? "你好！" : "好呀。"},
                             {"audioUrl", state.base_url + std::string(kClipPrefix) + "intro-" + std::to_string(step) +
                                              ".mp3?character=" + std::string(character) +
                                              "&sig=" + std::to_string(call)}});
    return DevReply::json(200, json{{"lines", std::move(lines)}, {"ready", ready}});
}

}  // namespace

void DevOnboarding::hold_intro(int calls) {
    std::lock_guard lock(m_state->mutex);
    m_state->held_intros = calls;
}

int DevOnboarding::intro_calls() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->intro_calls;
}

json DevOnboarding::questionnaire(std::optional<std::string_view> account) const {
    return m_state->players->get(account).questionnaire;
}

json DevOnboarding::profile(std::optional<std::string_view> account) const {
    return m_state->players->get(account).profile;
}

std::optional<std::string> DevOnboarding::name(std::string_view character,
                                               std::optional<std::string_view> account) const {
    const auto names = m_state->players->get(account).names;
    const auto found = names.find(character);
    return found == names.end() ? std::nullopt : std::optional<std::string>(found->second);
}

std::optional<json> DevOnboarding::persona(std::string_view character, std::optional<std::string_view> account) const {
    const auto personas = m_state->players->get(account).personas;
    const auto found = personas.find(character);
    return found == personas.end() ? std::nullopt : std::optional<json>(found->second);
}

DevOnboarding add_onboarding_endpoints(DevService& service) {
    auto state = std::make_shared<DevOnboarding::State>();
    state->base_url = service.url();
    state->players = &service.players();
    const auto signed_in = [](const DevRequest& request) { return !request.bearer().empty(); };
    // Keeps a change to the record of the request's player.
    const auto save = [players = state->players](const DevRequest& request, const std::function<void(DevPlayer&)>& edit) {
        players->change(players->player_of(request.bearer()), edit);
    };

    service.route("GET", "/api/survey", [signed_in](const DevRequest& request) {
        if (!signed_in(request)) return DevReply::error(401, "session_invalid");
        return DevReply::json(200, survey());
    });
    service.route("POST", "/api/account/questionnaire", [signed_in, save](const DevRequest& request) {
        if (!signed_in(request)) return DevReply::error(401, "session_invalid");
        const auto body = object_body(request);
        if (!body || !body->contains("answers") || !dev_answers_ok((*body)["answers"]))
            return DevReply::error(422, "invalid_answers");
        const json answers = (*body)["answers"];
        save(request, [&](DevPlayer& player) { player.questionnaire = answers; });
        return DevReply::json(200, json{{"answers", answers}});
    });
    service.route("POST", "/api/account/profile", [signed_in, save](const DevRequest& request) {
        if (!signed_in(request)) return DevReply::error(401, "session_invalid");
        const auto body = object_body(request);
        if (!body || !dev_profile_ok(*body)) return DevReply::error(422, "invalid_profile");
        save(request, [&](DevPlayer& player) { player.profile = *body; });
        json saved = *body;
        saved.erase("wants");
        return DevReply::json(200, saved);
    });
    service.route("GET", std::string(kClipPrefix) + "*", [](const DevRequest& request) {
        const std::string name = request.path.substr(kClipPrefix.size());
        if (name != "intro-0.mp3" && name != "intro-1.mp3") return DevReply::error(404, "not_found");
        auto bytes = read_file(dev_media_dir() / name);
        if (!bytes) return DevReply::error(404, "not_found");
        return DevReply::text(200, std::move(*bytes), "audio/mpeg");
    });

    // Per catalogue character: the conversation's routes own the rest of
    // each character's paths.
    for (const std::string_view id : {kDevRain, kDevAsh, kDevStar}) {
        const std::string base = "/api/characters/" + std::string(id);
        service.route("POST", base + "/name", [signed_in, save, id = std::string(id)](const DevRequest& request) {
            if (!signed_in(request)) return DevReply::error(401, "session_invalid");
            const auto body = object_body(request);
            if (!body || !body->contains("name") || !(*body)["name"].is_string())
                return DevReply::error(422, "invalid_name");
            const std::string name = (*body)["name"].get<std::string>();
            save(request, [&](DevPlayer& player) { player.names[id] = name; });
            return DevReply::json(200, json{{"name", name}});
        });
        service.route("POST", base + "/intro", [state, signed_in, id = std::string(id)](const DevRequest& request) {
            if (!signed_in(request)) return DevReply::error(401, "session_invalid");
            return intro(*state, id);
        });
        service.route("POST", base + "/persona", [signed_in, save, id = std::string(id)](const DevRequest& request) {
            if (!signed_in(request)) return DevReply::error(401, "session_invalid");
            auto value = json::parse(request.body, nullptr, false);
            if (value.is_discarded()) return DevReply::error(422, "invalid_persona");
            save(request, [&](DevPlayer& player) { player.personas[id] = value; });
            return DevReply::json(200, value);
        });
        // The persona saved last, null before any.
        service.route("GET", base + "/persona", [state, signed_in, id = std::string(id)](const DevRequest& request) {
            if (!signed_in(request)) return DevReply::error(401, "session_invalid");
            const auto personas = state->players->get(state->players->player_of(request.bearer())).personas;
            const auto found = personas.find(id);
            return DevReply::json(200, found == personas.end() ? json(nullptr) : found->second);
        });
    }
    return DevOnboarding(std::move(state));
}

}  // namespace tulv::testing
