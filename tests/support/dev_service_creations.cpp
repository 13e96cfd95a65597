#include "dev_service_creations.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/ids.h"
#include "base/read_file.h"
#include "dev_service_characters.h"
#include "dev_service_media.h"
#include "dev_service_profile.h"

namespace tulv::testing {

using nlohmann::json;

namespace {

constexpr const char* kCreationsDocument = "creations";

// The store's document: {player: {creation id: record}}, a token the
// accounts do not know counting as the player "" (dev_service_store.h); one
// lock for the
// whole area, since the handlers run on the service's one thread or tests'.
struct Creations {
    DevService* service = nullptr;
    std::mutex mutex;
    // The reference photos' bytes by file id, for this service's lifetime
    // (a photo of an earlier start reads back as the hub picture).
    std::map<std::string, std::string, std::less<>> references;

    json load() { return service->store().load(kCreationsDocument); }
    void save(json all) { service->store().save(kCreationsDocument, std::move(all)); }
};

std::string segment(const DevRequest& request, std::size_t index) {
    std::size_t at = 0;
    std::string_view path = request.path;
    for (std::size_t i = 0; i <= index; ++i) {
        const auto start = path.find('/', at);
        if (start == std::string_view::npos) return {};
        const auto end = path.find('/', start + 1);
        if (i == index) return std::string(path.substr(start + 1, end == std::string_view::npos ? end : end - start - 1));
        at = start + 1;
    }
    return {};
}
// "/api/creations/{id}/..." : segment 2 is the id, 3 the part, 4 the item.
std::string creation_of(const DevRequest& request) { return segment(request, 2); }

std::string media(std::string_view file) { return read_file(dev_media_dir() / std::string(file)).value_or(""); }

// The media host's objects that every creation shows: its hub picture and
// its idle clip, whatever look was applied.
constexpr std::string_view kHubObject = "0193c0de0e0170008000000000000001";
constexpr std::string_view kIdleObject = "0193c0de0e0170008000000000000002";
constexpr std::string_view kVoices[] = {"warm", "clear", "soft"};

DevReply event_stream(const json& result) {
    DevReply reply;
    reply.headers = {{"content-type", "text/event-stream"}};
    reply.chunks = {{std::chrono::milliseconds(0), "data: {\"progress\":0.5}\n\n"},
                    {std::chrono::milliseconds(0), "data: " + json{{"result", result}}.dump() + "\n\ndata: [DONE]\n\n"}};
    return reply;
}

json* step_of(json& creation, std::string_view name) {
    for (auto& step : creation["steps"])
        if (step.value("step", "") == name) return &step;
    return nullptr;
}
std::string step_state(json& creation, std::string_view name) {
    const json* step = step_of(creation, name);
    return step ? step->value("state", "none") : "none";
}
void set_step(json& creation, std::string_view name, std::string_view state) {
    if (json* step = step_of(creation, name)) {
        (*step)["state"] = state;
        return;
    }
    creation["steps"].push_back(json{{"step", name}, {"state", state}});
}

bool profile_complete(const json& creation) {
    const json& profile = creation["profile"];
    return profile.is_object() && !profile.value("persona", "").empty() && !profile.value("baseOutfit", "").empty();
}

// What finishing still needs, as the service's refusal code; empty when
// nothing.
std::string finish_need(const json& creation) {
    if (creation.value("name", "").empty()) return "character_name_required";
    if (!creation.value("hasHub", false)) return "hub_not_done";
    if (!profile_complete(creation)) return "character_base_outfit_required";
    if (creation["idles"].empty()) return "character_idle_required";
    return {};
}

// Work that was asked moves on when the creation is read: a hub to judge,
// look sheets drawn, idle clips made, actions made.
void advance(json& creation) {
    if (step_state(creation, "hub") == "working") set_step(creation, "hub", "review");
    for (auto& sheet : creation["sheets"])
        if (sheet["status"] == "generating") {
            sheet["status"] = "ready";
            sheet["fileId"] = new_uuid_v7_hex();
            sheet["cutoutFileId"] = new_uuid_v7_hex();
        }
    for (std::size_t i = 0; i < creation["pendingIdles"].size(); ++i)
        creation["idles"].push_back(json{{"candidateId", new_uuid_v7_hex()}, {"seconds", 2}});
    creation["pendingIdles"] = json::array();
    for (auto& action : creation["actions"])
        if (action["state"] == "working") {
            action["state"] = "done";
            action["seconds"] = 2;
        }
    creation["ready"] = creation.value("registered", false) && finish_need(creation).empty();
}

json new_creation(const json& draft, const std::string& player) {
    json creation = draft;
    creation.erase("requestId");
    creation["id"] = new_uuid_v7_hex();
    creation["owner"] = player;
    creation["revision"] = 1;
    for (const char* flag : {"registered", "published", "listed", "delisted", "talked", "ready", "hasHub", "voiceCloned"})
        creation[flag] = false;
    for (const char* list : {"steps", "sheets", "references", "idles", "pendingIdles", "actions"})
        creation[list] = json::array();
    creation["voices"] = json::array();
    for (const auto voice : kVoices) creation["voices"].push_back(voice);
    creation["masterDraftId"] = nullptr;
    creation["voiceChoice"] = nullptr;
    creation["profile"] = nullptr;
    creation["pictureUrl"] = nullptr;
    return creation;
}

bool erase_where(json& list, const char* key, const std::string& value) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->is_object() ? (*it)[key] == value : *it == value) {
            list.erase(it);
            return true;
        }
    return false;
}

bool in_menu(const json& action) { return action.value("trigger", "menu") == "menu"; }

// The menu's actions hold the places 0, 1, ... in the order the list keeps
// them, as the menu shows them; reactions to a trigger have no place. Every
// change of the list numbers them again, so that no two share a place and
// the last one is the list's last.
void number_places(json& creation) {
    json menu = json::array();
    json others = json::array();
    for (auto& action : creation["actions"]) (in_menu(action) ? menu : others).push_back(std::move(action));
    for (std::size_t i = 0; i < menu.size(); ++i) menu[i]["position"] = i;
    for (auto& action : others) action["position"] = nullptr;
    for (auto& action : others) menu.push_back(std::move(action));
    creation["actions"] = std::move(menu);
}

// Takes the menu action `id` out and puts it back at `place` (clamped into
// the menu); false when the menu has no such action.
bool move_to(json& creation, const std::string& id, std::int64_t place) {
    json& actions = creation["actions"];
    const auto found = std::ranges::find_if(actions, [&](const json& a) { return a["id"] == id && in_menu(a); });
    if (found == actions.end()) return false;
    json moved = *found;
    actions.erase(found);
    const auto menu = std::ranges::count_if(actions, in_menu);
    const auto at = std::clamp<std::int64_t>(place, 0, menu);
    auto before = actions.begin();
    for (std::int64_t seen = 0; before != actions.end() && (seen < at || !in_menu(*before)); ++before)
        if (in_menu(*before)) ++seen;
    actions.insert(before, std::move(moved));
    number_places(creation);
    return true;
}

json action_list(const json& creation) { return json{{"actions", creation["actions"]}}; }

using Change = std::function<DevReply(json& creation, const DevRequest& request)>;

}  // namespace

void add_creation_endpoints(DevService& service) {
    auto area = std::make_shared<Creations>();
    area->service = &service;
    service.media().put(std::string(kHubObject), media("creation-hub.png"));
    service.media().put(std::string(kIdleObject), media("creation-idle.mp4"));
    auto player_of = [&service](const DevRequest& request) { return service.players().player_of(request.bearer()); };
    // Runs `change` on the caller's creation of the path and keeps what it
    // changed; 404 "creation_not_found" for one the caller does not have.
    auto with_creation = [area, player_of](Change change) {
        return [area, player_of, change](const DevRequest& request) {
            if (request.bearer().empty()) return DevReply::error(401, "session_invalid");
            const std::string player = player_of(request);
            std::lock_guard lock(area->mutex);
            json all = area->load();
            auto& mine = all[player];
            const std::string id = creation_of(request);
            if (!mine.is_object() || !mine.contains(id)) return DevReply::error(404, "creation_not_found");
            DevReply reply = change(mine[id], request);
            if (mine[id].is_null()) mine.erase(id);
            area->save(std::move(all));
            return reply;
        };
    };
    auto route = [&service, with_creation](std::string method, std::string rest, Change change) {
        service.route(std::move(method), "/api/creations/*" + rest, with_creation(std::move(change)));
    };
    const std::string hub_url = service.url() + "/media/" + std::string(kHubObject);

    service.route("GET", "/api/creations", [area, player_of](const DevRequest& request) {
        if (request.bearer().empty()) return DevReply::error(401, "session_invalid");
        const std::string player = player_of(request);
        std::lock_guard lock(area->mutex);
        json list = json::array();
        const json mine = area->load().value(player, json::object());
        for (const auto& [id, creation] : mine.items()) list.push_back(creation);
        return DevReply::json(200, list);
    });
    service.route("POST", "/api/creations", [area, player_of, &service](const DevRequest& request) {
        if (request.bearer().empty()) return DevReply::error(401, "session_invalid");
        const std::string player = player_of(request);
        const json draft = request.json_body();
        if (!draft.is_object() || !draft.value("requestId", json()).is_string() || !draft.contains("gender"))
            return DevReply::error(422, "creation_invalid");
        json creation = new_creation(draft, player);
        const json profile = service.players().get(player).profile;
        creation["creator"] = profile.is_object() ? profile.value("nickname", "") : "";
        std::lock_guard lock(area->mutex);
        json all = area->load();
        all[player][creation["id"].get<std::string>()] = creation;
        area->save(std::move(all));
        return DevReply::json(201, creation);
    });
    service.route("GET", "/api/creations/idle", [](const DevRequest&) {
        return DevReply::json(200, json{{"modes", json::array({"random", "posed", "inplace"})}});
    });
    service.route("GET", "/api/creations/actions/models", [](const DevRequest&) {
        const json model = {{"name", "motion"},
                            {"displayName", "动作"},
                            {"description", "一段平稳的动作。"},
                            {"limits", {{"minSeconds", 3}, {"maxSeconds", 10}, {"maxReferenceImages", 1}, {"maxReferenceAudios", 0}}},
                            {"presets", json::array({{{"id", "calm"}, {"name", "平静"}, {"description", ""}, {"default", true},
                                                      {"options", json::array({{{"id", "smile"}, {"name", "微笑"}}})}}})},
                            {"capabilities", {{"referenceImage", true}, {"referenceAudio", false}}}};
        return DevReply::json(200, json{{"models", json::array({model})},
                                        {"upload", {{"mb", 50}, {"seconds", 10}}},
                                        {"default", nullptr},
                                        {"maxActions", 6}});
    });

    route("GET", "", [](json& c, const DevRequest&) {
        advance(c);
        return DevReply::json(200, c);
    });
    // A draft's fields, against the draft's revision.
    route("POST", "", [](json& c, const DevRequest& r) {
        const json update = r.json_body();
        if (!update.is_object()) return DevReply::error(422, "creation_invalid");
        if (update.value("expectedRevision", json()) != c["revision"]) return DevReply::error(409, "revision_conflict");
        for (const char* key : {"name", "gender", "age", "rating", "description", "personality", "appearance", "style", "framing"})
            if (update.contains(key)) c[key] = update[key];
        c["revision"] = c["revision"].get<int>() + 1;
        return DevReply::json(200, c);
    });
    route("POST", "/delete", [](json& c, const DevRequest&) {
        if (c.value("talked", false)) return DevReply::error(409, "character_has_history");
        c = nullptr;
        return DevReply::json(200, json{{"deleted", true}});
    });
    // The registered character's fields, against the profile's revision.
    route("POST", "/character", [](json& c, const DevRequest& r) {
        const json update = r.json_body();
        if (!update.is_object() || !c["profile"].is_object()) return DevReply::error(422, "creation_invalid");
        json& profile = c["profile"];
        if (update.value("expectedRevision", json()) != profile["revision"]) return DevReply::error(409, "revision_conflict");
        for (const char* key : {"name", "description", "rating"})
            if (update.contains(key)) c[key] = update[key];
        for (const char* key : {"persona", "baseOutfit"})
            if (update.contains(key)) profile[key] = update[key];
        profile["revision"] = profile["revision"].get<int>() + 1;
        advance(c);
        return DevReply::json(200, c);
    });
    route("POST", "/steps/*", [](json& c, const DevRequest& r) {
        const std::string step = segment(r, 4);
        if (step == "hub") {
            set_step(c, "hub", "working");
            return DevReply::json(202, c);
        }
        if (step != "idle") return DevReply::error(404, "step_unknown");
        if (!c.value("registered", false) || !c.value("hasHub", false)) return DevReply::error(409, "creation_step_not_ready");
        if (!c["pendingIdles"].empty()) return DevReply::error(409, "creation_busy");
        c["pendingIdles"].push_back(json{{"kind", r.json_body().value("mode", "random")}, {"queued", 0}});
        return DevReply::json(202, c);
    });
    route("POST", "/hub/judgement", [](json& c, const DevRequest& r) {
        const json body = r.json_body();
        if (step_state(c, "hub") != "review") return DevReply::error(409, "hub_not_ready");
        const bool accepted = body.value("accept", false);
        set_step(c, "hub", accepted ? "done" : "none");
        c["hasHub"] = accepted;
        return DevReply::json(200, c);
    });
    route("GET", "/hub", [](json&, const DevRequest&) { return DevReply::text(200, media("creation-hub.png"), "image/png"); });
    // One sheet drawn per request, "generating" until the creation is read.
    route("POST", "/looks", [](json& c, const DevRequest& r) {
        const json body = r.json_body();
        if (!body.is_object() || !body.value("requestId", json()).is_string()) return DevReply::error(422, "creation_invalid");
        if (std::ranges::any_of(c["sheets"], [](const json& s) { return s["status"] == "generating"; }))
            return DevReply::error(409, "creation_busy");
        const auto created = static_cast<int>(c["sheets"].size()) + 1;
        c["sheets"].push_back(json{{"id", new_uuid_v7_hex()},
                                   {"status", "generating"},
                                   {"fileId", nullptr},
                                   {"cutoutFileId", nullptr},
                                   {"chosen", false},
                                   {"created", created},
                                   {"framing", body.value("framing", c.value("framing", "half"))},
                                   {"style", body.value("style", c.value("style", "realistic"))}});
        if (body.contains("appearance")) c["appearance"] = body["appearance"];
        return DevReply::json(200, c);
    });
    // The applied sheet becomes the character's look: registered, with its
    // hub; the idles and actions of an earlier look are gone.
    route("POST", "/looks/*/apply", [hub_url](json& c, const DevRequest& r) {
        const std::string sheet = segment(r, 4);
        const auto ready = [&](const json& known) { return known["id"] == sheet && known["status"] == "ready"; };
        if (!std::ranges::any_of(c["sheets"], ready)) return DevReply::error(404, "sheet_not_found");
        for (auto& known : c["sheets"]) known["chosen"] = ready(known);
        c["masterDraftId"] = sheet;
        c["registered"] = true;
        c["hasHub"] = true;
        set_step(c, "hub", "done");
        c["idles"] = json::array();
        c["actions"] = json::array();
        c["pictureUrl"] = hub_url;
        if (!c["profile"].is_object())
            c["profile"] = {{"persona", ""}, {"baseOutfit", ""}, {"revision", 1}, {"voice", ""},
                            {"card", {{"data", {{"scenario", ""}, {"first_mes", ""}}}}}};
        advance(c);
        return DevReply::json(200, c);
    });
    route("GET", "/looks/*/image", [](json&, const DevRequest& r) {
        return DevReply::text(200, media(r.query == "kind=cutout" ? "creation-cutout.png" : "creation-sheet.png"),
                              "image/png");
    });
    // The four notes become the persona and its card; the look's words the
    // base outfit.
    route("POST", "/organize", [](json& c, const DevRequest& r) {
        const json body = r.json_body();
        if (!c["profile"].is_object()) return DevReply::error(409, "creation_step_not_ready");
        json& profile = c["profile"];
        profile["persona"] = c.value("name", "") + "：" + body.value("personality", "") + " " + body.value("speech", "");
        profile["baseOutfit"] = c.value("appearance", "").empty() ? "plain clothes" : c.value("appearance", "");
        // The speech note is kept as the profile's voice, so that organizing
        // again starts from every note as it was written.
        profile["voice"] = body.value("speech", "");
        profile["card"]["data"] = {{"scenario", body.value("background", "")}, {"first_mes", body.value("opening", "")}};
        profile["revision"] = profile["revision"].get<int>() + 1;
        c["personality"] = body.value("personality", "");
        advance(c);
        return event_stream(c);
    });
    route("POST", "/voice", [](json& c, const DevRequest& r) {
        const json voice = r.json_body().value("voice", json());
        if (!voice.is_string() || std::ranges::find(kVoices, voice.get<std::string>()) == std::end(kVoices))
            return DevReply::error(422, "creation_unknown_voice");
        c["voiceChoice"] = voice;
        return DevReply::json(200, c);
    });
    // The clone keeps what it was made from: the content type and the size.
    route("POST", "/voice/clone", [](json& c, const DevRequest& r) {
        const auto* type = r.header("content-type");
        if (r.body.empty() || !type) return DevReply::error(400, "invalid_request");
        c["voiceCloned"] = true;
        c["clonedFrom"] = {{"type", *type}, {"bytes", r.body.size()}};
        advance(c);
        return event_stream(c);
    });
    route("GET", "/voice-sample", [](json&, const DevRequest&) {
        return DevReply::text(200, dev_voice_sample_bytes(), "audio/mpeg");
    });
    // A photo is taken by what its bytes are, not by its name: a text file
    // renamed .png is refused.
    route("POST", "/references", [area](json& c, const DevRequest& r) {
        const auto* type = r.header("content-type");
        const bool png = type && *type == "image/png" && r.body.starts_with("\x89PNG\r\n\x1a\n");
        const bool jpeg = type && *type == "image/jpeg" && r.body.starts_with("\xff\xd8\xff");
        if (!png && !jpeg) return DevReply::error(415, "invalid_reference_image");
        const std::string id = new_uuid_v7_hex();
        c["references"].push_back(id);
        c["referenceBytes"][id] = r.body.size();
        area->references[id] = r.body;
        return DevReply::json(200, c);
    });
    route("GET", "/references/*", [area](json& c, const DevRequest& r) {
        const std::string file = segment(r, 4);
        if (!c["referenceBytes"].contains(file)) return DevReply::error(404, "reference_not_found");
        if (const auto kept = area->references.find(file); kept != area->references.end())
            return DevReply::text(200, kept->second, kept->second.starts_with("\x89PNG") ? "image/png" : "image/jpeg");
        return DevReply::text(200, media("creation-hub.png"), "image/png");
    });
    route("POST", "/references/*/delete", [](json& c, const DevRequest& r) {
        erase_where(c["references"], "", segment(r, 4));
        return DevReply::json(200, c);
    });
    route("GET", "/idles/*/media", [](json&, const DevRequest&) {
        return DevReply::text(200, media("creation-idle.mp4"), "video/mp4");
    });
    route("POST", "/idles/*/delete", [](json& c, const DevRequest& r) {
        if (c["idles"].size() <= 1) return DevReply::error(409, "creation_idle_last");
        if (!erase_where(c["idles"], "candidateId", segment(r, 4))) return DevReply::error(404, "idle_not_found");
        advance(c);
        return DevReply::json(200, c);
    });
    route("GET", "/actions", [](json& c, const DevRequest&) {
        advance(c);
        return DevReply::json(200, action_list(c));
    });
    route("POST", "/actions", [](json& c, const DevRequest& r) {
        const json body = r.json_body();
        if (!body.is_object() || !body.value("requestId", json()).is_string())
            return DevReply::error(422, "action_invalid");
        c["actions"].push_back(json{{"id", new_uuid_v7_hex()},
                                    {"name", body.value("name", "")},
                                    {"trigger", body.value("trigger", "menu")},
                                    {"state", "working"},
                                    {"queued", 0},
                                    {"position", nullptr},
                                    {"seconds", nullptr},
                                    {"line", body.value("line", "")},
                                    {"intent", body.value("intent", "")}});
        number_places(c);
        return DevReply::json(201, action_list(c));
    });
    // A new name, or a new place in the menu: the others make room.
    route("POST", "/actions/*", [](json& c, const DevRequest& r) {
        const std::string id = segment(r, 4);
        const json update = r.json_body();
        const auto action = std::ranges::find_if(c["actions"], [&](const json& a) { return a["id"] == id; });
        if (action == c["actions"].end()) return DevReply::error(404, "unknown_action");
        if (!update.is_object()) return DevReply::error(422, "action_invalid");
        if (update.contains("name")) {
            if (!update["name"].is_string() || update["name"].get<std::string>().empty())
                return DevReply::error(422, "action_invalid");
            (*action)["name"] = update["name"];
        }
        if (update.contains("position")) {
            if (!update["position"].is_number_integer()) return DevReply::error(422, "action_invalid");
            if (!move_to(c, id, update["position"].get<std::int64_t>())) return DevReply::error(409, "action_not_positioned");
        }
        number_places(c);
        return DevReply::json(200, action_list(c));
    });
    route("POST", "/actions/*/delete", [](json& c, const DevRequest& r) {
        if (!erase_where(c["actions"], "id", segment(r, 4))) return DevReply::error(404, "unknown_action");
        number_places(c);
        return DevReply::json(200, action_list(c));
    });
    route("GET", "/actions/*/media", [](json&, const DevRequest&) {
        return DevReply::text(200, media("creation-action.mp4"), "video/mp4");
    });
    route("POST", "/finish", [](json& c, const DevRequest&) {
        advance(c);
        if (const std::string need = finish_need(c); !need.empty()) return DevReply::error(409, need);
        c["published"] = true;
        return DevReply::json(200, c);
    });
    route("POST", "/listing", [](json& c, const DevRequest& r) {
        if (!c.value("published", false)) return DevReply::error(409, "creation_not_published");
        c["listed"] = r.json_body().value("listed", false);
        return DevReply::json(200, c);
    });
    // Action files may be long: they go to a file, never into memory.
    service.route_to_file("POST", "/api/creations/*/action-uploads/*", [](const DevRequest& request) {
        if (request.bearer().empty()) return DevReply::error(401, "session_invalid");
        const std::string kind = segment(request, 4);
        if (kind != "video" && kind != "image" && kind != "audio") return DevReply::error(404, "kind_unknown");
        std::error_code error;
        const auto size = std::filesystem::file_size(request.body_file, error);
        if (error || size == 0) return DevReply::error(422, "invalid_action_upload");
        return DevReply::json(201, json{{"fileId", new_uuid_v7_hex()}, {"size", size}});
    });
}

json dev_published_creations(DevStore& store, std::string_view owner) {
    json entries = json::array();
    const json all = store.load(kCreationsDocument);
    for (const auto& [player, mine] : all.items()) {
        for (const auto& [id, c] : mine.items()) {
            const bool shown = c.value("listed", false) || (!owner.empty() && player == owner);
            if (!c.value("published", false) || !shown) continue;
            const json profile = c.value("profile", json::object());
            const json card = profile.is_object() ? profile.value("card", json::object()).value("data", json::object())
                                                  : json::object();
            entries.push_back(json{{"id", id},
                                   {"name", c.value("name", "")},
                                   {"gender", c.value("gender", "")},
                                   {"age", c.value("age", json())},
                                   {"description", c.value("description", "")},
                                   // The description is its own member: a
                                   // profile shows both.
                                   {"about", ""},
                                   {"personality", c.value("personality", "")},
                                   {"firstMes", card.value("first_mes", "")},
                                   {"voice", c.value("voiceChoice", json())},
                                   {"creator", c.value("creator", "")},
                                   {"chatting", 0},
                                   {"pictureUrl", c.value("pictureUrl", json())},
                                   {"idle", nullptr},
                                   {"listed", c.value("listed", false)},
                                   {"owner", player}});
        }
    }
    // Ids are time-ordered: by id is oldest first.
    std::sort(entries.begin(), entries.end(), [](const json& a, const json& b) { return a["id"] < b["id"]; });
    return entries;
}

json dev_creation(DevStore& store, std::string_view id) {
    const json all = store.load(kCreationsDocument);
    for (const auto& [player, mine] : all.items())
        if (mine.contains(id)) return mine[std::string(id)];
    return nullptr;
}

std::optional<json> dev_creation_manifest(DevStore& store, std::string_view id, const std::string& media_url) {
    const json creation = dev_creation(store, id);
    if (!creation.is_object() || !creation.value("published", false)) return std::nullopt;
    const auto object = [&](std::string_view object) {
        return json{{"id", object}, {"url", media_url + "/" + std::string(object)}};
    };
    return json{{"characterId", id},
                {"revision", 1},
                {"actions", json::array()},
                {"framings", json::array({{{"id", "near"},
                                           {"hub", object(kHubObject)},
                                           {"idles", json::array({{{"motion", nullptr}, {"pose", "stand"},
                                                                   {"video", object(kIdleObject)}}})}}})}};
}

json dev_creation_catalogue_entry(const json& published, const std::string& media_url) {
    return json{{"id", published["id"]},
                {"name", published["name"]},
                {"gender", published["gender"]},
                {"description", published["description"]},
                {"pictureUrl", published["pictureUrl"]},
                {"idle", {{"id", kIdleObject}, {"url", media_url + "/" + std::string(kIdleObject)}}}};
}

std::vector<std::string> dev_creation_voices() { return {std::begin(kVoices), std::end(kVoices)}; }

}  // namespace tulv::testing
