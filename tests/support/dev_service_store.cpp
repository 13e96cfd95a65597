#include "dev_service_store.h"

#include <algorithm>
#include <cstdio>

#include "base/atomic_write.h"
#include "base/read_file.h"

namespace tulv::testing {

DevStore::DevStore(std::filesystem::path dir) : m_dir(std::move(dir)) {
    if (m_dir.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(m_dir, ec);
    if (ec) std::fprintf(stderr, "dev_service: cannot create %s: %s\n", m_dir.c_str(), ec.message().c_str());
}

nlohmann::json DevStore::load(const std::string& name, const nlohmann::json& fallback) {
    std::lock_guard lock(m_mutex);
    if (const auto it = m_documents.find(name); it != m_documents.end()) return it->second;
    if (m_dir.empty()) return fallback;
    const auto path = m_dir / (name + ".json");
    const auto text = tulv::read_file(path);
    if (!text) return fallback;
    auto document = nlohmann::json::parse(*text, nullptr, false);
    if (document.is_discarded()) {
        std::error_code ec;
        std::filesystem::rename(path, path.string() + ".broken", ec);
        std::fprintf(stderr, "dev_service: %s is unreadable; set aside as %s.broken\n", path.c_str(), path.c_str());
        return fallback;
    }
    m_documents[name] = document;
    return document;
}

void DevStore::save(const std::string& name, nlohmann::json document) {
    std::lock_guard lock(m_mutex);
    const std::string text = document.dump(2);
    m_documents[name] = std::move(document);
    if (m_dir.empty()) return;
    if (auto written = atomic_write_file(m_dir / (name + ".json"), text); !written)
        std::fprintf(stderr, "dev_service: cannot save %s: %s\n", name.c_str(), written.error().c_str());
}

}  // namespace tulv::testing

namespace tulv::testing {
namespace {

using nlohmann::json;

bool text_in(const json& value, std::initializer_list<std::string_view> allowed) {
    return value.is_string() && std::ranges::find(allowed, value.get<std::string>()) != allowed.end();
}

// Each member of `object` that `usable` accepts goes into `out`; false when
// `object` is no object or any member was refused.
template <class Value>
bool read_members(const json& object, std::map<std::string, Value, std::less<>>& out,
                  const std::function<bool(const json&)>& usable) {
    if (!object.is_object()) return false;
    bool whole = true;
    for (const auto& [key, value] : object.items()) {
        if (usable(value)) out[key] = value.template get<Value>();
        else whole = false;
    }
    return whole;
}

}  // namespace

bool dev_profile_ok(const json& profile) {
    if (!profile.is_object()) return false;
    const auto optional = [&](const char* key, const std::function<bool(const json&)>& usable) {
        const auto found = profile.find(key);
        return found == profile.end() || found->is_null() || usable(*found);
    };
    return profile.value("nickname", json()).is_string() && profile.value("birthDate", json()).is_string() &&
           text_in(profile.value("gender", json()), {"female", "male", "other"}) &&
           optional("partnerGender", [](const json& v) { return text_in(v, {"female", "male"}); }) &&
           optional("familyName", [](const json& v) { return v.is_string(); });
}

bool dev_answers_ok(const json& answers) {
    if (!answers.is_object()) return false;
    for (const auto& [question, picked] : answers.items()) {
        if (!picked.is_array()) return false;
        for (const auto& option : picked)
            if (!option.is_string()) return false;
    }
    return true;
}

json dev_player_json(const DevPlayer& player) {
    json out = json::object();
    if (!player.profile.is_null()) out["profile"] = player.profile;
    if (!player.questionnaire.is_null()) out["questionnaire"] = player.questionnaire;
    if (player.character) out["character"] = *player.character;
    if (!player.names.empty()) out["names"] = player.names;
    if (!player.personas.empty()) out["personas"] = player.personas;
    if (player.content_level) out["contentLevel"] = *player.content_level;
    if (!player.met.empty()) out["met"] = player.met;
    return out;
}

bool read_dev_player(const json& value, DevPlayer& player) {
    if (!value.is_object()) return false;
    bool whole = true;
    // Takes a member when it is there and `usable`; refuses it otherwise.
    const auto member = [&](const char* key, const std::function<bool(const json&)>& usable) -> const json* {
        const auto found = value.find(key);
        if (found == value.end()) return nullptr;
        if (usable(*found)) return &*found;
        whole = false;
        return nullptr;
    };
    if (const json* profile = member("profile", dev_profile_ok)) player.profile = *profile;
    if (const json* answers = member("questionnaire", dev_answers_ok)) player.questionnaire = *answers;
    if (const json* chosen = member("character", [](const json& v) { return v.is_string(); }))
        player.character = chosen->get<std::string>();
    if (const json* names = member("names", [](const json& v) { return v.is_object(); }))
        whole = read_members(*names, player.names, [](const json& name) { return name.is_string(); }) && whole;
    if (const json* personas = member("personas", [](const json& v) { return v.is_object(); }))
        read_members(*personas, player.personas, [](const json&) { return true; });
    if (const json* level = member("contentLevel", [](const json& v) { return v.is_number_unsigned() && v <= 255; }))
        player.content_level = level->get<int>();
    if (const json* met = member("met", [](const json& v) { return v.is_object(); }))
        whole = read_members(*met, player.met, [](const json& at) { return at.is_number_integer(); }) && whole;
    return whole;
}

DevPlayers::DevPlayers(DevStore& store) : m_store(&store) {
    const json document = store.load("players", json::object());
    bool whole = document.is_object();
    if (whole)
        for (const auto& [account, value] : document.items()) {
            DevPlayer player;
            whole = read_dev_player(value, player) && whole;
            m_players[account] = std::move(player);
        }
    if (!whole) {
        std::fprintf(stderr, "dev_service: players.json has members of the wrong shape; they are skipped and the "
                             "document is kept as players-unreadable.json\n");
        store.save("players-unreadable", document);
    }
}

void DevPlayers::set_account_lookup(std::function<std::string(std::string_view)> lookup) {
    std::lock_guard lock(m_mutex);
    m_lookup = std::move(lookup);
}

void DevPlayers::set_account_extension(std::function<void(const std::string&, nlohmann::json&)> extend) {
    std::lock_guard lock(m_mutex);
    m_extend = std::move(extend);
}

void DevPlayers::extend_account(const std::string& account, nlohmann::json& record) const {
    std::function<void(const std::string&, nlohmann::json&)> extend;
    {
        std::lock_guard lock(m_mutex);
        extend = m_extend;
    }
    if (extend) extend(account, record);
}

void DevPlayers::set_account_record(std::function<std::optional<nlohmann::json>(std::string_view)> record) {
    std::lock_guard lock(m_mutex);
    m_record = std::move(record);
}

std::optional<nlohmann::json> DevPlayers::account_record(std::string_view token) const {
    std::function<std::optional<nlohmann::json>(std::string_view)> record;
    {
        std::lock_guard lock(m_mutex);
        record = m_record;
    }
    return record ? record(token) : std::nullopt;
}

std::string DevPlayers::player_of(std::string_view token) const {
    std::function<std::string(std::string_view)> lookup;
    {
        std::lock_guard lock(m_mutex);
        lookup = m_lookup;
    }
    // Called without the lock: the lookup takes the accounts' own.
    return lookup && !token.empty() ? lookup(token) : std::string();
}

DevPlayer DevPlayers::get(std::optional<std::string_view> account) const {
    std::lock_guard lock(m_mutex);
    if (!account) {
        if (!m_last) return {};
        account = *m_last;
    }
    const auto found = m_players.find(*account);
    return found == m_players.end() ? DevPlayer{} : found->second;
}

void DevPlayers::change(const std::string& account, const std::function<void(DevPlayer&)>& edit) {
    std::lock_guard lock(m_mutex);
    edit(m_players[account]);
    m_last = account;
    keep();
}

void DevPlayers::complete(const std::string& account, const std::function<bool(DevPlayer&)>& edit) {
    std::lock_guard lock(m_mutex);
    if (edit(m_players[account])) keep();
}

void DevPlayers::keep() const {
    json document = json::object();
    for (const auto& [id, player] : m_players) document[id] = dev_player_json(player);
    m_store->save("players", std::move(document));
}

}  // namespace tulv::testing
