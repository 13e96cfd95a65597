#include "dev_service_account.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/ids.h"
#include "dev_service_characters.h"

namespace tulv::testing {

using nlohmann::json;

namespace {

// The digest under which a session is kept: the store never holds a token
// that would open the account.
std::string token_digest(std::string_view token) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(token.data(), token.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kDigits[digest[i] >> 4];
        out += kDigits[digest[i] & 15];
    }
    return out;
}

}  // namespace

struct DevAccounts::State {
    struct Session {
        std::string email;
        bool revoked = false;
    };
    State(DevStore& store, DevPlayers& players) : store(&store), players(&players) { restore(); }

    DevStore* store;
    DevPlayers* players;
    mutable std::mutex mutex;
    std::map<std::string, std::string> account_ids;  // address -> id
    std::map<std::string, Session> sessions;         // token digest -> session
    std::vector<std::string> digests;                // issue order, kept
    std::vector<std::string> order;                  // tokens of this start
    std::map<std::string, int> sends;
    std::map<std::string, int> wrong_codes;
    std::map<std::string, bool> pending;
    std::vector<DevSignInRequest> sign_ins;

    void record_sign_in(const DevRequest& request) {
        const auto header = [&](std::string_view name) {
            const std::string* value = request.header(name);
            return value ? std::optional<std::string>(*value) : std::nullopt;
        };
        std::lock_guard lock(mutex);
        sign_ins.push_back({request.path, header("x-tulv-client"), header("accept-language")});
    }

    // Takes the accounts and sessions of an earlier start. Entries of the
    // wrong shape are skipped; the document as found is kept aside as
    // "accounts-unreadable" so the next save loses nothing.
    void restore() {
        const json document = store->load("accounts", json::object());
        const auto member = [&](const char* key) -> const json* {
            if (!document.is_object()) return nullptr;
            const auto found = document.find(key);
            return found == document.end() ? nullptr : &*found;
        };
        bool skipped = !document.is_object();
        if (const json* ids = member("accounts"); ids && !ids->is_object()) skipped = true;
        else if (ids)
            for (const auto& [email, id] : ids->items()) {
                if (id.is_string() && is_uuid_v7_hex(id.get<std::string>())) account_ids[email] = id.get<std::string>();
                else skipped = true;
            }
        if (const json* kept = member("sessions"); kept && !kept->is_array()) skipped = true;
        else if (kept)
            for (const auto& entry : *kept) {
                const bool usable = entry.is_object() && entry.value("digest", json()).is_string() &&
                                    entry.value("email", json()).is_string() &&
                                    entry.value("revoked", json()).is_boolean() &&
                                    account_ids.contains(entry["email"].get<std::string>());
                if (!usable) {
                    skipped = true;
                    continue;
                }
                const std::string digest = entry["digest"];
                if (sessions.emplace(digest, Session{entry["email"], entry["revoked"]}).second)
                    digests.push_back(digest);
            }
        if (skipped) {
            std::fprintf(stderr, "dev_service: accounts.json has entries of the wrong shape; they are skipped and the "
                                 "document is kept as accounts-unreadable.json\n");
            store->save("accounts-unreadable", document);
        }
    }

    // Caller holds the mutex.
    void persist() {
        json kept = json::array();
        for (const auto& digest : digests) {
            const auto& session = sessions.at(digest);
            kept.push_back(json{{"digest", digest}, {"email", session.email}, {"revoked", session.revoked}});
        }
        store->save("accounts", json{{"accounts", account_ids}, {"sessions", std::move(kept)}});
    }

    // The scripted players' basics and choice first; what the player saved
    // since wins. Caller holds the mutex.
    json account(const std::string& email) const {
        json record = new_account(email);
        if (email == kDevUnchosenPlayer || email == kDevReadyPlayer) {
            record["nickname"] = "小满";
            record["birthDate"] = "1998-04-12";
            record["gender"] = "male";
        }
        if (email == kDevReadyPlayer) record["currentCharacterId"] = kDevReadyCharacter;
        if (email == kDevFriendPlayer) {
            record["nickname"] = "小林";
            record["birthDate"] = "1999-09-03";
            record["gender"] = "female";
            record["currentCharacterId"] = kDevFriendCharacter;
        }
        const DevPlayer saved = players->get(account_ids.at(email));
        for (const char* key : {"nickname", "familyName", "birthDate", "gender", "partnerGender"})
            if (saved.profile.contains(key)) record[key] = saved.profile[key];
        if (!saved.questionnaire.is_null()) record["questionnaire"] = saved.questionnaire;
        if (saved.character) record["currentCharacterId"] = *saved.character;
        // A level may take the chosen character out of what the account is offered.
        if (saved.content_level) record["contentLevel"] = *saved.content_level;
        if (const auto& current = record["currentCharacterId"];
            current.is_string() && !dev_character_offered(current.get<std::string>(), record["contentLevel"].get<int>()))
            record["currentCharacterId"] = nullptr;
        players->extend_account(account_ids.at(email), record);
        return record;
    }

    json new_account(const std::string& email) const {
        return json{{"id", account_ids.at(email)},
                    {"displayName", email.substr(0, email.find('@'))},
                    {"nickname", nullptr},
                    {"familyName", nullptr},
                    {"birthDate", nullptr},
                    {"gender", nullptr},
                    {"partnerGender", nullptr},
                    {"currentCharacterId", nullptr},
                    {"questionnaire", json::object()},
                    {"contentLevel", 0},
                    {"contentLevelMax", 2}};
    }

    // Caller holds the mutex.
    DevReply grant(const std::string& email) {
        const bool created = !account_ids.contains(email);
        if (created) account_ids[email] = new_uuid_v7_hex();
        // The two ready players have known Rain and Ash since the day the
        // lists date; an account of a folder from before learns it here.
        if (email == kDevReadyPlayer || email == kDevFriendPlayer)
            players->complete(account_ids.at(email), [](DevPlayer& player) {
                bool added = false;
                for (const auto character : {kDevRain, kDevAsh})
                    added = player.met.try_emplace(std::string(character), kDevMetAt).second || added;
                return added;
            });
        std::string token = "dev-session-" + new_uuid_v7_hex();
        const std::string digest = token_digest(token);
        sessions[digest] = Session{email, false};
        digests.push_back(digest);
        order.push_back(token);
        persist();
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        return DevReply::json(200, json{{"token", token},
                                        {"expiresAt", static_cast<std::uint64_t>(now) + 30 * 24 * 3600},
                                        {"account", account(email)},
                                        {"created", created}});
    }
};

namespace {

DevReply too_many() {
    auto reply = DevReply::error(429, "too_many_attempts");
    reply.headers.emplace_back("Retry-After", "60");
    return reply;
}

std::optional<json> body_object(const DevRequest& request) {
    try {
        auto value = json::parse(request.body);
        if (value.is_object()) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::string text_member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

constexpr std::string_view kHumanCheckPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Human check</title></head>"
    "<body style=\"margin:0;font:13px sans-serif;color:#9aa\">Development service: check passed."
    "<script>parent.postMessage({turnstileToken: \"dev-human-check\"}, \"*\");</script></body></html>";

bool plausible_email(const std::string& email) {
    const auto at = email.find('@');
    return at != std::string::npos && at > 0 && at + 1 < email.size() && email.find(' ') == std::string::npos;
}

}  // namespace

void DevAccounts::revoke_all() {
    std::lock_guard lock(m_state->mutex);
    for (auto& [digest, session] : m_state->sessions) session.revoked = true;
    m_state->persist();
}

std::vector<DevSignInRequest> DevAccounts::sign_in_requests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->sign_ins;
}

std::vector<std::string> DevAccounts::sessions() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->order;
}

std::string DevAccounts::account_id(std::string_view email) const {
    std::lock_guard lock(m_state->mutex);
    const auto found = m_state->account_ids.find(std::string(email));
    return found == m_state->account_ids.end() ? std::string() : found->second;
}

std::string DevAccounts::open_session(std::string_view email) {
    std::lock_guard lock(m_state->mutex);
    m_state->grant(std::string(email));
    return m_state->order.back();
}

std::vector<json> DevAccounts::records() const {
    std::lock_guard lock(m_state->mutex);
    std::vector<json> out;
    for (const auto& [email, id] : m_state->account_ids) out.push_back(m_state->account(email));
    return out;
}

std::string DevAccounts::account_of_token(std::string_view token) const {
    std::lock_guard lock(m_state->mutex);
    const auto session = m_state->sessions.find(token_digest(token));
    if (session == m_state->sessions.end() || session->second.revoked) return {};
    const auto found = m_state->account_ids.find(session->second.email);
    return found == m_state->account_ids.end() ? std::string() : found->second;
}

DevAccounts add_account_endpoints(DevService& service) {
    auto state = std::make_shared<DevAccounts::State>(service.store(), service.players());
    // The saves of the onboarding and character endpoints are kept by
    // account, named by the session's token.
    service.players().set_account_lookup([state](std::string_view token) {
        return DevAccounts(state).account_of_token(token);
    });

    // The hosted check shows a puzzle; this one passes at once. The token is
    // posted to any parent: it opens nothing beyond this service's e-mail
    // code, which is fixed anyway.
    service.route("GET", "/human-check", [](const DevRequest&) {
        return DevReply::text(200, std::string(kHumanCheckPage), "text/html; charset=utf-8");
    });

    service.route("POST", "/api/session/email-code", [state](const DevRequest& request) {
        state->record_sign_in(request);
        const auto body = body_object(request);
        if (!body) return DevReply::error(400, "invalid_request");
        const std::string email = text_member(*body, "email");
        if (!plausible_email(email)) return DevReply::error(400, "invalid_email");
        if (email.ends_with("@mailinator.com")) return DevReply::error(400, "email_disposable");
        if (text_member(*body, "turnstileToken").empty()) return DevReply::error(400, "human_check_failed");
        std::lock_guard lock(state->mutex);
        if (++state->sends[email] > 5) return too_many();
        state->pending[email] = true;
        return DevReply::text(204, "");
    });

    service.route("POST", "/api/session/email-code/verify", [state](const DevRequest& request) {
        state->record_sign_in(request);
        const auto body = body_object(request);
        if (!body) return DevReply::error(400, "invalid_request");
        const std::string email = text_member(*body, "email");
        if (!plausible_email(email)) return DevReply::error(400, "invalid_email");
        std::lock_guard lock(state->mutex);
        if (state->wrong_codes[email] >= 5) return too_many();
        if (!state->pending[email] || text_member(*body, "code") != kDevEmailCode) {
            ++state->wrong_codes[email];
            return DevReply::error(400, "invalid_code");
        }
        state->pending[email] = false;
        state->wrong_codes[email] = 0;
        state->sends[email] = 0;
        return state->grant(email);
    });

    service.route("POST", "/api/session", [state](const DevRequest& request) {
        state->record_sign_in(request);
        const std::string token = request.token.value_or("");
        constexpr std::string_view kPrefix = "dev-firebase:";
        if (token == "dev-firebase-limited") return DevReply::error(403, "signup_limited");
        if (!std::string_view(token).starts_with(kPrefix)) return DevReply::error(401, "invalid_token");
        const std::string email = token.substr(kPrefix.size());
        if (!plausible_email(email)) return DevReply::error(401, "invalid_token");
        std::lock_guard lock(state->mutex);
        return state->grant(email);
    });

    service.players().set_account_record([state](std::string_view token) -> std::optional<json> {
        std::lock_guard lock(state->mutex);
        const auto found = state->sessions.find(token_digest(token));
        if (found == state->sessions.end() || found->second.revoked) return std::nullopt;
        return state->account(found->second.email);
    });

    service.route("GET", "/api/account", [state](const DevRequest& request) {
        if (!request.token) return DevReply::error(401, "unauthorized");
        std::lock_guard lock(state->mutex);
        const auto found = state->sessions.find(token_digest(*request.token));
        if (found == state->sessions.end()) return DevReply::error(401, "session_invalid");
        if (found->second.revoked) return DevReply::error(403, "account_revoked");
        return DevReply::json(200, state->account(found->second.email));
    });

    return DevAccounts(std::move(state));
}

}  // namespace tulv::testing
