#include "dev_service_creations.h"

#include <atomic>
#include <nlohmann/json.hpp>

#include "base/ids.h"
#include "base/read_file.h"
#include "dev_service_characters.h"
#include "dev_service_profile.h"

namespace tulv::testing {

using nlohmann::json;

namespace {

constexpr const char* kDocument = "creations";

// The store's document: {player: {creation id: record}}, a token the
// accounts do not know counting as the player "" (dev_service_store.h); one
// lock for the
// whole area, since the handlers run on the service's one thread or tests'.
struct Creations {
    DevService* service = nullptr;
    std::mutex mutex;

    json load() { return service->store().load(kDocument); }
    void save(json all) { service->store().save(kDocument, std::move(all)); }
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

DevReply event_stream(const json& result) {
    DevReply reply;
    reply.headers = {{"content-type", "text/event-stream"}};
    reply.chunks = {{std::chrono::milliseconds(0), "data: {\"progress\":0.5}\n\n"},
                    {std::chrono::milliseconds(0), "data: " + json{{"result", result}}.dump() + "\n\ndata: [DONE]\n\n"}};
    return reply;
}

// Steps that were asked move on when the creation is read.
void advance(json& creation) {
    auto& steps = creation["steps"];
    if (steps["hub"] == "working") steps["hub"] = "review";
    if (steps["idle"] == "working") {
        steps["idle"] = "done";
        creation["idles"] = json::array({new_uuid_v7_hex(), new_uuid_v7_hex()});
    }
}

json new_creation(const json& draft, const std::string& player) {
    json creation = draft;
    creation.erase("requestId");
    creation["id"] = new_uuid_v7_hex();
    creation["owner"] = player;
    creation["revision"] = 1;
    creation["steps"] = {{"hub", "none"}, {"idle", "none"}};
    creation["hub"] = nullptr;
    creation["sheets"] = json::array();
    creation["appliedSheet"] = nullptr;
    creation["persona"] = nullptr;
    creation["voice"] = nullptr;
    creation["references"] = json::array();
    creation["idles"] = json::array();
    creation["actions"] = json::array();
    creation["finished"] = false;
    creation["listed"] = false;
    return creation;
}

void erase_value(json& list, const std::string& value) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == value) {
            list.erase(it);
            return;
        }
}

using Change = std::function<DevReply(json& creation, const DevRequest& request)>;

}  // namespace

void add_creation_endpoints(DevService& service) {
    auto area = std::make_shared<Creations>();
    area->service = &service;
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

    service.route("GET", "/api/creations", [area, player_of](const DevRequest& request) {
        if (request.bearer().empty()) return DevReply::error(401, "session_invalid");
        const std::string player = player_of(request);
        std::lock_guard lock(area->mutex);
        json list = json::array();
        const json mine = area->load().value(player, json::object());
        for (const auto& [id, creation] : mine.items()) list.push_back(creation);
        return DevReply::json(200, list);
    });
    service.route("POST", "/api/creations", [area, player_of](const DevRequest& request) {
        if (request.bearer().empty()) return DevReply::error(401, "session_invalid");
        const std::string player = player_of(request);
        const json draft = request.json_body();
        if (!draft.is_object() || !draft.value("requestId", json()).is_string() || !draft.contains("gender"))
            return DevReply::error(422, "creation_invalid");
        std::lock_guard lock(area->mutex);
        json all = area->load();
        json creation = new_creation(draft, player);
        all[player][creation["id"].get<std::string>()] = creation;
        area->save(std::move(all));
        return DevReply::json(201, creation);
    });
    service.route("GET", "/api/creations/idle", [](const DevRequest&) {
        return DevReply::json(200, json{{"modes", json::array({"calm", "lively"})}});
    });
    service.route("GET", "/api/creations/actions/models", [](const DevRequest&) {
        return DevReply::json(200, json{{"models", json::array({"wave", "nod"})}, {"video", {{"maxMb", 50}}}});
    });

    route("GET", "", [](json& c, const DevRequest&) {
        advance(c);
        return DevReply::json(200, c);
    });
    route("POST", "", [](json& c, const DevRequest& r) {
        const json update = r.json_body();
        if (!update.is_object()) return DevReply::error(422, "creation_invalid");
        if (update.value("expectedRevision", json()) != c["revision"]) return DevReply::error(409, "revision_conflict");
        for (const auto& [key, value] : update.items())
            if (key != "expectedRevision" && key != "id" && key != "owner") c[key] = value;
        c["revision"] = c["revision"].get<int>() + 1;
        return DevReply::json(200, c);
    });
    route("POST", "/delete", [](json& c, const DevRequest&) {
        c = nullptr;
        return DevReply::json(200, json{{"deleted", true}});
    });
    route("POST", "/character", [](json& c, const DevRequest& r) {
        const json update = r.json_body();
        if (update.is_object())
            for (const auto& [key, value] : update.items()) c[key] = value;
        return DevReply::json(200, c);
    });
    route("POST", "/steps/*", [](json& c, const DevRequest& r) {
        const std::string step = segment(r, 4);
        if (step != "hub" && step != "idle") return DevReply::error(404, "step_unknown");
        c["steps"][step] = "working";
        if (step == "hub") c["hub"] = "/api/creations/" + c["id"].get<std::string>() + "/hub";
        return DevReply::json(202, c);
    });
    route("POST", "/hub/judgement", [](json& c, const DevRequest& r) {
        const json body = r.json_body();
        if (c["steps"]["hub"] != "review") return DevReply::error(409, "hub_not_ready");
        c["steps"]["hub"] = body.value("accept", false) ? "done" : "none";
        return DevReply::json(200, c);
    });
    route("GET", "/hub", [](json&, const DevRequest&) { return DevReply::text(200, media("creation-hub.png"), "image/png"); });
    route("POST", "/looks", [](json& c, const DevRequest&) {
        c["sheets"] = json::array({new_uuid_v7_hex(), new_uuid_v7_hex()});
        return DevReply::json(200, c);
    });
    route("POST", "/looks/*/apply", [](json& c, const DevRequest& r) {
        const std::string sheet = segment(r, 4);
        for (const auto& known : c["sheets"])
            if (known == sheet) {
                c["appliedSheet"] = sheet;
                return DevReply::json(200, c);
            }
        return DevReply::error(404, "sheet_not_found");
    });
    route("GET", "/looks/*/image", [](json&, const DevRequest& r) {
        return DevReply::text(200, media(r.query == "kind=cutout" ? "creation-cutout.png" : "creation-sheet.png"),
                              "image/png");
    });
    route("POST", "/organize", [](json& c, const DevRequest& r) {
        const json body = r.json_body();
        c["persona"] = {{"personality", body.value("personality", "")}, {"speech", body.value("speech", "")},
                        {"background", body.value("background", "")}, {"opening", body.value("opening", "")}};
        return event_stream(c["persona"]);
    });
    route("POST", "/voice", [](json& c, const DevRequest& r) {
        c["voice"] = r.json_body().value("voice", json());
        return DevReply::json(200, c);
    });
    route("POST", "/voice/clone", [](json& c, const DevRequest& r) {
        if (r.body.empty()) return DevReply::error(400, "invalid_request");
        c["voice"] = "clone-" + c["id"].get<std::string>().substr(24);
        return event_stream(c);
    });
    route("GET", "/voice-sample", [](json&, const DevRequest&) {
        return DevReply::text(200, dev_voice_sample_bytes(), "audio/mpeg");
    });
    route("POST", "/references", [](json& c, const DevRequest& r) {
        const auto* type = r.header("content-type");
        if (!type || (*type != "image/png" && *type != "image/jpeg") || r.body.empty())
            return DevReply::error(415, "invalid_reference_image");
        const std::string id = new_uuid_v7_hex();
        c["references"].push_back(id);
        c["referenceBytes"][id] = r.body.size();
        return DevReply::json(200, c);
    });
    route("GET", "/references/*", [](json& c, const DevRequest& r) {
        const std::string file = segment(r, 4);
        if (!c["referenceBytes"].contains(file)) return DevReply::error(404, "reference_not_found");
        return DevReply::text(200, media("creation-hub.png"), "image/png");
    });
    route("POST", "/references/*/delete", [](json& c, const DevRequest& r) {
        erase_value(c["references"], segment(r, 4));
        return DevReply::json(200, c);
    });
    route("GET", "/idles/*/media", [](json&, const DevRequest&) {
        return DevReply::text(200, media("creation-idle.mp4"), "video/mp4");
    });
    route("POST", "/idles/*/delete", [](json& c, const DevRequest& r) {
        erase_value(c["idles"], segment(r, 4));
        return DevReply::json(200, c);
    });
    route("GET", "/actions", [](json& c, const DevRequest&) { return DevReply::json(200, c["actions"]); });
    route("POST", "/actions", [](json& c, const DevRequest& r) {
        json action = r.json_body();
        if (!action.is_object() || !action.value("requestId", json()).is_string())
            return DevReply::error(422, "action_invalid");
        action.erase("requestId");
        action["id"] = new_uuid_v7_hex();
        c["actions"].push_back(action);
        return DevReply::json(201, action);
    });
    route("POST", "/actions/*", [](json& c, const DevRequest& r) {
        const std::string id = segment(r, 4);
        const json update = r.json_body();
        for (auto& action : c["actions"])
            if (action["id"] == id) {
                if (update.is_object())
                    for (const auto& [key, value] : update.items())
                        if (key != "id") action[key] = value;
                return DevReply::json(200, action);
            }
        return DevReply::error(404, "action_not_found");
    });
    route("POST", "/actions/*/delete", [](json& c, const DevRequest& r) {
        const std::string id = segment(r, 4);
        auto& list = c["actions"];
        for (auto it = list.begin(); it != list.end(); ++it)
            if ((*it)["id"] == id) {
                list.erase(it);
                return DevReply::json(200, c);
            }
        return DevReply::error(404, "action_not_found");
    });
    route("GET", "/actions/*/media", [](json&, const DevRequest&) {
        return DevReply::text(200, media("creation-action.mp4"), "video/mp4");
    });
    route("POST", "/finish", [](json& c, const DevRequest&) {
        if (c["steps"]["hub"] != "done") return DevReply::error(409, "hub_not_done");
        c["finished"] = true;
        return DevReply::json(200, c);
    });
    route("POST", "/listing", [](json& c, const DevRequest& r) {
        if (!c["finished"].get<bool>()) return DevReply::error(409, "creation_not_finished");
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

json dev_published_creations(DevStore& store) {
    json entries = json::array();
    const json all = store.load(kDocument);
    for (const auto& [player, mine] : all.items()) {
        for (const auto& [id, c] : mine.items()) {
            if (!c.value("finished", false) || !c.value("listed", false)) continue;
            entries.push_back(json{{"id", id},
                                   {"name", c.value("name", "")},
                                   {"gender", c.value("gender", "")},
                                   {"age", c.value("age", 0)},
                                   {"description", c.value("description", "")},
                                   {"personality", c.value("personality", "")},
                                   {"appearance", c.value("appearance", "")},
                                   {"voice", c.value("voice", json())},
                                   {"owner", player},
                                   {"hub", "/api/creations/" + id + "/hub"}});
        }
    }
    // Ids are time-ordered: by id is oldest first.
    std::sort(entries.begin(), entries.end(), [](const json& a, const json& b) { return a["id"] < b["id"]; });
    return entries;
}

}  // namespace tulv::testing
