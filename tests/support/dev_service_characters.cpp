#include "dev_service_characters.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/read_file.h"
#include "dev_service_creations.h"
#include "dev_service_media.h"

namespace tulv::testing {

using nlohmann::json;

namespace {

// Object ids and the media files the build makes for them.
struct DevObject {
    std::string_view id;
    std::string_view file;  // empty: the service lost it
};

constexpr DevObject kObjects[] = {
    {kDevRainIdle, "rain-idle.mp4"},
    {"0193c0de0b0170008000000000000102", "rain-idle-sway.mp4"},
    {"0193c0de0b0170008000000000000103", "rain-far.mp4"},
    {"0193c0de0b0170008000000000000104", "rain-wave.mp4"},
    {"0193c0de0b0170008000000000000105", "rain-double-click.mp4"},
    {"0193c0de0b0170008000000000000106", "rain-listening.mp4"},
    {"0193c0de0b0170008000000000000107", "rain-near.png"},
    {"0193c0de0b0170008000000000000108", "rain-far.jpg"},
    {"0193c0de0b0170008000000000000109", "rain-portrait.png"},
    {"0193c0de0b0170008000000000000201", "ash-idle.mp4"},
    {"0193c0de0b0170008000000000000202", "ash-hub.jpg"},
    {kDevStarIdle, ""},
    {"0193c0de0b0170008000000000000302", "star-hub.png"},
};

std::string_view object(std::string_view file) {
    for (const auto& o : kObjects)
        if (o.file == file) return o.id;
    return {};
}

bool english(std::string_view locale) { return locale.starts_with("en"); }

struct Character {
    std::string_view id;
    std::string_view zh_name;
    std::string_view en_name;
    std::string_view gender;
    std::string_view zh_description;
    std::string_view en_description;
};

constexpr Character kCharacters[] = {
    {kDevRain, "小雨", "Rain", "female", "喜欢下雨天的安静女孩。", "A quiet girl who loves rainy days."},
    {kDevAsh, "阿树", "Ash", "male", "话不多，总在窗边看书。", "Few words; always reading by the window."},
    {kDevStar, "星野", "Star", "other", "夜里才醒来的旅人。", "A traveller who wakes at night."},
};

// When the account met the character, or null.
json met_at(const std::string& account, const DevPlayer& player, std::string_view character) {
    // The lone player of a service without accounts has known them all but Star.
    if (account.empty()) return character == kDevStar ? json(nullptr) : json(kDevMetAt);
    const auto found = player.met.find(character);
    return found == player.met.end() ? json(nullptr) : json(found->second);
}

}  // namespace

struct DevCharacters::State {
    DevService* service = nullptr;
    mutable std::mutex mutex;
    std::map<std::string, std::uint64_t, std::less<>> revisions;
    std::map<std::string, std::chrono::milliseconds, std::less<>> manifest_delays;
    // What `/api/config` says in `voice`; null leaves the key out.
    json voice = {{"maxSeconds", 30}, {"silenceSeconds", 2}};
    bool one_pose_only = false;

    json config() const {
        json answer = {{"replyLinger", {{"seconds", 4}, {"msPerCharacter", 80}}},
                       {"reactionCooldown", {{"double_click", 2}, {"listening", 10.5}}},
                       {"reactionEffects", {{"double_click", true}, {"listening", false}}},
                       {"appsScanDays", 7}};
        std::lock_guard lock(mutex);
        if (!voice.is_null()) answer["voice"] = voice;
        return answer;
    }

    json media(std::string_view file) const {
        const std::string_view id = object(file);
        return {{"id", id}, {"url", service->url() + "/media/" + std::string(id)}};
    }
    json lost_media() const { return {{"id", kDevStarIdle}, {"url", service->url() + "/media/" + std::string(kDevStarIdle)}}; }

    // The name the player gave her wins over the catalogue's.
    json entry(const Character& c, std::string_view locale, const DevPlayer& player) const {
        const bool en = english(locale);
        const auto given = player.names.find(c.id);
        json e = {{"id", c.id},
                  {"name", given != player.names.end() ? json(given->second) : json(en ? c.en_name : c.zh_name)},
                  {"gender", c.gender},
                  {"description", en ? c.en_description : c.zh_description}};
        if (c.id == kDevRain) {
            e["portrait"] = media("rain-portrait.png");
            e["pictureUrl"] = media("rain-near.png")["url"];
            e["idle"] = media("rain-idle.mp4");
            e["room"] = media("rain-far.jpg");
        } else if (c.id == kDevAsh) {
            e["avatarUrl"] = media("ash-hub.jpg")["url"];
            e["idle"] = media("ash-idle.mp4");
            e["asleep"] = {{"metAt", 1'700'000'000}, {"sleptDays", 3}, {"asleepAt", 1'760'000'000}};
        } else {
            e["pictureUrl"] = media("star-hub.png")["url"];
            e["idle"] = lost_media();
        }
        return e;
    }

    // The offered characters, then the published creations the player made
    // or chose.
    json catalogue(std::string_view locale, const DevPlayer& player, const std::string& account) const {
        json list = json::array();
        for (const auto& c : kCharacters)
            if (dev_character_offered(c.id, player.content_level.value_or(0))) list.push_back(entry(c, locale, player));
        for (const auto& creation : dev_published_creations(service->store(), account))
            if (creation["owner"] == account || creation["id"] == player.character.value_or(""))
                list.push_back(dev_creation_catalogue_entry(creation, service->url() + "/media"));
        return list;
    }

    json owned(const std::string& account, const DevPlayer& player) const {
        json list = json::array();
        for (const auto& c : kCharacters) {
            json e = entry(c, "zh", player);
            e["metAt"] = met_at(account, player, c.id);
            list.push_back(std::move(e));
        }
        return list;
    }

    std::uint64_t revision(std::string_view id) const {
        std::lock_guard lock(mutex);
        const auto found = revisions.find(id);
        return found == revisions.end() ? 1 : found->second;
    }

    json manifest(std::string_view id, std::string_view locale) const {
        const auto idle = [&](std::string_view file, std::string_view pose, json motion) {
            return json{{"motion", std::move(motion)}, {"pose", pose}, {"video", media(file)}};
        };
        json m = {{"characterId", id}, {"revision", revision(id)}, {"actions", json::array()}};
        if (id == kDevRain) {
            json idles = {idle("rain-idle.mp4", "stand", nullptr)};
            const bool one_pose = [&] {
                std::lock_guard lock(mutex);
                return one_pose_only;
            }();
            if (!one_pose) idles.push_back(idle("rain-idle-sway.mp4", "stand", "sway"));
            m["framings"] = {{{"id", "near"}, {"hub", media("rain-near.png")}, {"idles", std::move(idles)}},
                             {{"id", "far"}, {"hub", media("rain-far.jpg")}, {"idles", {idle("rain-far.mp4", "sit", nullptr)}}}};
            m["actions"] = {{{"id", "wave"}, {"label", english(locale) ? "Wave" : "挥手"}, {"media", media("rain-wave.mp4")}}};
            if (!one_pose)
                m["reactions"] = {{"double_click", {{{"id", "giggle"}, {"media", media("rain-double-click.mp4")}}}},
                                  {"listening", {{{"id", "lean-in"}, {"media", media("rain-listening.mp4")}}}}};
        } else {
            m["framings"] = {{{"id", "near"}, {"hub", media("ash-hub.jpg")}, {"idles", {idle("ash-idle.mp4", "", nullptr)}}}};
        }
        return m;
    }
};

bool dev_character_offered(std::string_view character, int level) { return character != kDevAsh || level < 2; }

namespace {

// The account's record, the character it chose met: a record of a folder
// from before meetings were kept meets her the first time it is read.
DevPlayer met_chosen(DevService& service, const std::string& account) {
    if (!account.empty())
        service.players().complete(account, [now = service.service_time()](DevPlayer& player) {
            return player.character && player.met.try_emplace(*player.character, now).second;
        });
    return service.players().get(account);
}

}  // namespace

json dev_met_at(DevService& service, const std::string& account, std::string_view character) {
    return met_at(account, met_chosen(service, account), character);
}

namespace {

// A catalogue entry reduced to its name and the address of its picture.
json card_of(const json& entry) {
    std::string picture;
    if (const auto portrait = entry.find("portrait"); portrait != entry.end() && portrait->is_object())
        picture = portrait->value("url", "");
    for (const char* key : {"pictureUrl", "avatarUrl"})
        if (picture.empty()) picture = entry.value(key, "");
    return {{"name", entry.value("name", "")}, {"portrait", picture}};
}

}  // namespace

json dev_character_card(DevService& service, std::string_view character, const DevPlayer& player) {
    DevCharacters::State state;
    state.service = &service;
    for (const auto& c : kCharacters)
        if (c.id == character) return card_of(state.entry(c, "zh", player));
    for (const auto& creation : dev_published_creations(service.store()))
        if (creation["id"] == character) return card_of(dev_creation_catalogue_entry(creation, service.url() + "/media"));
    return nullptr;
}

std::filesystem::path dev_media_dir() { return TULV_DEV_MEDIA_DIR; }

std::optional<std::filesystem::path> dev_media_file(std::string_view object_id) {
    for (const auto& o : kObjects)
        if (o.id == object_id && !o.file.empty()) return dev_media_dir() / o.file;
    return std::nullopt;
}

void DevCharacters::bump_revision(std::string_view character) {
    std::lock_guard lock(m_state->mutex);
    auto [at, inserted] = m_state->revisions.try_emplace(std::string(character), 1);
    ++at->second;
}

void DevCharacters::delay_manifest(std::string_view character, std::chrono::milliseconds delay) {
    std::lock_guard lock(m_state->mutex);
    m_state->manifest_delays[std::string(character)] = delay;
}

void DevCharacters::set_voice(json voice) {
    std::lock_guard lock(m_state->mutex);
    m_state->voice = std::move(voice);
}

void DevCharacters::one_pose_only() {
    std::lock_guard lock(m_state->mutex);
    m_state->one_pose_only = true;
}

std::optional<std::string> DevCharacters::chosen(std::optional<std::string_view> account) const {
    return m_state->service->players().get(account).character;
}

DevCharacters add_character_endpoints(DevService& service) {
    auto state = std::make_shared<DevCharacters::State>();
    state->service = &service;
    const auto signed_in = [](const DevRequest& request) { return !request.bearer().empty(); };
    DevPlayers* players = &service.players();
    const auto player = [players](const DevRequest& request) { return players->get(players->player_of(request.bearer())); };
    const auto locale_of = [](const DevRequest& request) -> std::string {
        if (const auto form = dev_read_form(request.query))
            if (const auto found = form->find("locale"); found != form->end()) return found->second;
        return "zh";
    };
    service.route("GET", "/api/characters", [state, signed_in, locale_of, player, players](const DevRequest& request) {
        if (!signed_in(request)) return DevReply::error(401, "session_invalid");
        return DevReply::json(200, state->catalogue(locale_of(request), player(request), players->player_of(request.bearer())));
    });
    service.route("GET", "/api/account/characters", [&service, state, signed_in, players](const DevRequest& request) {
        if (!signed_in(request)) return DevReply::error(401, "session_invalid");
        const std::string account = players->player_of(request.bearer());
        return DevReply::json(200, state->owned(account, met_chosen(service, account)));
    });
    service.route("POST", "/api/account/character", [&service, signed_in, players](const DevRequest& request) {
        if (!signed_in(request)) return DevReply::error(401, "session_invalid");
        const json body = json::parse(request.body, nullptr, false);
        const auto id = body.is_object() && body.contains("characterId") && body["characterId"].is_string()
                            ? body["characterId"].get<std::string>()
                            : std::string();
        const bool known = std::ranges::any_of(kCharacters, [&](const Character& c) { return c.id == id; }) ||
                           dev_creation_manifest(service.store(), id, {}).has_value();
        if (!known) return DevReply::error(404, "character_not_found");
        // The first choice of her is the day the account met her.
        const auto now = service.service_time();
        players->change(players->player_of(request.bearer()), [&](DevPlayer& player) {
            player.character = id;
            player.met.try_emplace(id, now);
        });
        return DevReply::json(200, json{{"characterId", id}});
    });
    // One exact route per character: the conversation's endpoints own the
    // rest of the paths under /api/characters/.
    for (const auto& c : kCharacters) {
        const std::string id(c.id);
        service.route("GET", "/api/characters/" + id + "/assets",
                      [state, signed_in, locale_of, id](const DevRequest& request) {
                          if (!signed_in(request)) return DevReply::error(401, "session_invalid");
                          if (id == kDevStar) return DevReply::error(404, "object_not_found");
                          auto reply = DevReply::json(200, state->manifest(id, locale_of(request)));
                          std::lock_guard lock(state->mutex);
                          if (const auto delay = state->manifest_delays.find(id); delay != state->manifest_delays.end())
                              reply.delay = delay->second;
                          return reply;
                      });
    }
    // Any other character is a player's published creation, or none.
    service.route("GET", "/api/characters/*/assets", [&service, signed_in](const DevRequest& request) {
        if (!signed_in(request)) return DevReply::error(401, "session_invalid");
        constexpr std::string_view kPrefix = "/api/characters/";
        const std::string_view rest = std::string_view(request.path).substr(kPrefix.size());
        const auto manifest = dev_creation_manifest(service.store(), rest.substr(0, rest.find('/')), service.url() + "/media");
        return manifest ? DevReply::json(200, *manifest) : DevReply::error(404, "character_not_found");
    });
    for (const auto& o : kObjects)
        if (const auto file = dev_media_file(o.id))
            if (auto bytes = read_file(*file)) service.media().put(std::string(o.id), std::move(*bytes));
    // The development players have made no characters of their own.
    service.route("GET", "/api/creations", [signed_in](const DevRequest& request) {
        if (!signed_in(request)) return DevReply::error(401, "session_invalid");
        return DevReply::json(200, json::array());
    });
    service.route("GET", "/api/config", [state, signed_in](const DevRequest& request) {
        if (!signed_in(request)) return DevReply::error(401, "session_invalid");
        return DevReply::json(200, state->config());
    });
    return DevCharacters(state);
}

}  // namespace tulv::testing
