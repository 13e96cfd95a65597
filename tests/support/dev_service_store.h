// The development service's small persistent state: named JSON documents
// ("accounts", "characters", "chat-history"…) kept as `<name>.json` in the
// service's data folder, so that one run of the program builds on the last.
// Without a folder (tests) the documents live in memory only. Any thread.
//
// `DevPlayers` keeps what each player saved in the document "players":
// the profile, the questionnaire, the chosen character, each character's
// name and persona and when it met each, by account id. A record lacks what its player never
// saved, so a folder from before a field existed still loads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tulv::testing {

// The account of the requests whose token the service does not know (a
// service without the account endpoints, a test's own session): they share
// one player's world.
inline constexpr std::string_view kDevLoneAccount = "";

class DevStore {
public:
    // `dir` empty: memory only.
    explicit DevStore(std::filesystem::path dir = {});

    // The document, or `fallback` when it was never saved (or its file is
    // unreadable: a broken file is set aside as `<name>.json.broken` rather
    // than lost, and the service starts that document afresh).
    nlohmann::json load(const std::string& name, const nlohmann::json& fallback = nlohmann::json::object());
    // Keeps the document, and writes it atomically when there is a folder.
    // A failed write is reported on stderr; the in-memory copy still holds.
    void save(const std::string& name, nlohmann::json document);

private:
    std::filesystem::path m_dir;
    std::mutex m_mutex;
    std::map<std::string, nlohmann::json> m_documents;
};

// What one player saved; empty members were never saved.
struct DevPlayer {
    nlohmann::json profile;        // the last profile as sent (object), or null
    nlohmann::json questionnaire;  // the last answers (object), or null
    std::optional<std::string> character;  // the chosen one
    std::map<std::string, std::string, std::less<>> names;       // character id -> name
    std::map<std::string, nlohmann::json, std::less<>> personas;  // character id -> persona
    std::optional<int> content_level;  // the level chosen, 0 up to the account's maximum
    // character id -> when the account met her (Unix seconds): its first
    // choice of her, or the scripted players' day.
    std::map<std::string, std::int64_t, std::less<>> met;
    bool operator==(const DevPlayer&) const = default;
};

// The shapes a record holds, so that the account built from it reads: a
// profile is an object with the texts `nickname`, `birthDate` and `gender`
// ("female", "male", "other"), `partnerGender` null or "female" or "male"
// when present, `familyName` a text or null when present; answers are an
// object of lists of texts.
bool dev_profile_ok(const nlohmann::json& profile);
bool dev_answers_ok(const nlohmann::json& answers);

// The record's stored form, and back. Reading skips members of the wrong
// shape (false then) and keeps the rest.
nlohmann::json dev_player_json(const DevPlayer& player);
bool read_dev_player(const nlohmann::json& value, DevPlayer& player);

class DevPlayers {
public:
    // Takes the records an earlier start kept. A document with members of
    // the wrong shape is kept aside as "players-unreadable" before any save.
    explicit DevPlayers(DevStore& store);

    // Who a bearer token belongs to (the account endpoints set it); empty
    // text for no one.
    void set_account_lookup(std::function<std::string(std::string_view token)> lookup);
    // The account id of a token, or empty text: requests of tokens this
    // service does not know (a service without the account endpoints) share
    // that one record.
    std::string player_of(std::string_view token) const;

    // Members other endpoints add to the record `GET /api/account` answers
    // (the apps endpoints' profile); called with the account id, without
    // this object's lock.
    void set_account_extension(std::function<void(const std::string& account, nlohmann::json& record)> extend);
    void extend_account(const std::string& account, nlohmann::json& record) const;

    // The record `GET /api/account` answers for a live session's token (the
    // account endpoints set it); none for any other token or without them.
    void set_account_record(std::function<std::optional<nlohmann::json>(std::string_view token)> record);
    std::optional<nlohmann::json> account_record(std::string_view token) const;

    // The player's record; `nullopt` names the player who saved last in
    // this service's lifetime (tests hold one player at a time).
    DevPlayer get(std::optional<std::string_view> account = std::nullopt) const;
    // Changes the record and keeps it.
    void change(const std::string& account, const std::function<void(DevPlayer&)>& edit);
    // Fills in what the service itself gives a record (a scripted player's
    // world), kept when `edit` says it changed anything; the player who
    // saved last stays who it was.
    void complete(const std::string& account, const std::function<bool(DevPlayer&)>& edit);

private:
    DevStore* m_store;
    mutable std::mutex m_mutex;
    std::function<std::string(std::string_view)> m_lookup;
    std::function<void(const std::string&, nlohmann::json&)> m_extend;
    std::function<std::optional<nlohmann::json>(std::string_view)> m_record;
    std::map<std::string, DevPlayer, std::less<>> m_players;
    std::optional<std::string> m_last;

    // Under the lock.
    void keep() const;
};

}  // namespace tulv::testing
