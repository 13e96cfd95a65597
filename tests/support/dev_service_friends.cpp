#include "dev_service_friends.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

namespace tulv::testing {

using nlohmann::json;

struct DevFriends::State {
    struct Request {
        std::string from;
        std::string to;
    };
    mutable std::mutex mutex;
    std::map<std::string, std::string, std::less<>> handle_of;  // account -> handle
    // People whose accounts are named once they exist: handle -> its namer.
    std::map<std::string, std::function<std::string()>, std::less<>> unnamed;
    std::map<std::string, std::string, std::less<>> name_of;    // handle -> name
    // Handles the directory gave, whose names follow the directory's.
    std::set<std::string, std::less<>> listed;
    std::function<std::vector<DevPerson>()> directory;
    std::map<std::pair<std::string, std::string>, std::int64_t> since;  // both orders
    std::map<std::string, Request, std::less<>> requests;
    std::set<std::pair<std::string, std::string>> blocks;  // (blocker, blocked)
    int next_request = 1;
    bool restored = false;
    DevService* service = nullptr;

    // Takes the accounts of the people that came to exist since, and gives
    // each account of the directory that has none a handle of its own.
    void name_accounts() {
        for (auto it = unnamed.begin(); it != unnamed.end();) {
            if (auto account = it->second(); !account.empty()) {
                handle_of[std::move(account)] = it->first;
                it = unnamed.erase(it);
            } else {
                ++it;
            }
        }
        if (!directory) return;
        for (auto& person : directory()) {
            if (const auto found = handle_of.find(person.account); found != handle_of.end()) {
                if (listed.contains(found->second)) name_of[found->second] = std::move(person.name);
                continue;
            }
            std::string handle;
            for (unsigned salt = 0; handle.empty() || name_of.contains(handle) || unnamed.contains(handle); ++salt)
                handle = dev_handle_of_account(person.account, salt);
            name_of[handle] = std::move(person.name);
            listed.insert(handle);
            handle_of[std::move(person.account)] = std::move(handle);
        }
    }

    std::string caller(const DevRequest& request) {
        name_accounts();
        const auto found = handle_of.find(service->players().player_of(request.bearer()));
        return found == handle_of.end() ? std::string() : found->second;
    }
    // Someone `me` may find: known, and not blocking `me`.
    bool findable(const std::string& me, const std::string& handle) {
        name_accounts();
        return name_of.contains(handle) && !blocks.contains({handle, me});
    }
    std::string name(const std::string& handle) const {
        const auto found = name_of.find(handle);
        return found == name_of.end() ? std::string() : found->second;
    }
    bool friends(const std::string& a, const std::string& b) const { return since.contains({a, b}); }
    void befriend(const std::string& a, const std::string& b, std::int64_t when) {
        since[{a, b}] = when;
        since[{b, a}] = when;
    }
    void unfriend(const std::string& a, const std::string& b) {
        since.erase({a, b});
        since.erase({b, a});
    }
    // Drops the requests either of them sent the other.
    void forget_requests(const std::string& a, const std::string& b) {
        std::erase_if(requests, [&](const auto& entry) {
            const auto& r = entry.second;
            return (r.from == a && r.to == b) || (r.from == b && r.to == a);
        });
    }

    json list_of(const std::string& me) const {
        json friends_list = json::array(), incoming = json::array(), outgoing = json::array(),
             blocked = json::array();
        for (const auto& [pair, when] : since)
            if (pair.first == me) friends_list.push_back({{"handle", pair.second}, {"name", name(pair.second)}, {"since", when}});
        for (const auto& [id, r] : requests) {
            if (r.to == me) incoming.push_back({{"id", id}, {"handle", r.from}, {"name", name(r.from)}});
            if (r.from == me) outgoing.push_back({{"handle", r.to}, {"name", name(r.to)}});
        }
        for (const auto& [who, whom] : blocks)
            if (who == me) blocked.push_back({{"handle", whom}, {"name", name(whom)}});
        const auto waiting = incoming.size();
        return {{"handle", me},       {"friends", friends_list}, {"incoming", incoming},
                {"outgoing", outgoing}, {"blocked", blocked},     {"waiting", waiting}};
    }

    // Each friendship once, as the store keeps it.
    void save() const {
        json friendships = json::array(), kept_requests = json::array(), kept_blocks = json::array();
        for (const auto& [pair, when] : since)
            if (pair.first < pair.second) friendships.push_back({{"a", pair.first}, {"b", pair.second}, {"since", when}});
        for (const auto& [id, r] : requests) kept_requests.push_back({{"id", id}, {"from", r.from}, {"to", r.to}});
        for (const auto& [who, whom] : blocks) kept_blocks.push_back({{"by", who}, {"of", whom}});
        service->store().save("friends", {{"friendships", friendships},
                                          {"requests", kept_requests},
                                          {"blocks", kept_blocks},
                                          {"nextRequest", next_request}});
    }

    // Takes what an earlier start kept. Entries of the wrong shape are
    // skipped; the document as found is kept as "friends-unreadable".
    void restore() {
        const json document = service->store().load("friends", json());
        if (document.is_null()) return;
        restored = true;
        bool whole = document.is_object();
        const auto texts = [](const json& entry, std::initializer_list<const char*> keys) {
            if (!entry.is_object()) return false;
            for (const char* key : keys)
                if (!entry.value(key, json()).is_string()) return false;
            return true;
        };
        const auto each = [&](const char* key, const std::function<bool(const json&)>& take) {
            if (!whole || !document.contains(key)) return;
            if (!document[key].is_array()) {
                whole = false;
                return;
            }
            for (const auto& entry : document[key]) whole = take(entry) && whole;
        };
        each("friendships", [&](const json& e) {
            if (!texts(e, {"a", "b"}) || !e.value("since", json()).is_number_integer()) return false;
            befriend(e["a"].get<std::string>(), e["b"].get<std::string>(), e["since"].get<std::int64_t>());
            return true;
        });
        each("requests", [&](const json& e) {
            if (!texts(e, {"id", "from", "to"})) return false;
            requests[e["id"].get<std::string>()] = {e["from"].get<std::string>(), e["to"].get<std::string>()};
            return true;
        });
        each("blocks", [&](const json& e) {
            if (!texts(e, {"by", "of"})) return false;
            blocks.emplace(e["by"].get<std::string>(), e["of"].get<std::string>());
            return true;
        });
        if (whole && document.contains("nextRequest")) {
            if (document["nextRequest"].is_number_integer()) next_request = document["nextRequest"];
            else whole = false;
        }
        if (!whole) {
            std::fprintf(stderr, "dev_service: friends.json has entries of the wrong shape; they are skipped and the "
                                 "document is kept as friends-unreadable.json\n");
            service->store().save("friends-unreadable", document);
        }
    }
};

void DevFriends::add_person(std::string account, std::string handle, std::string name) {
    std::lock_guard lock(m_state->mutex);
    m_state->name_of[handle] = std::move(name);
    m_state->handle_of[std::move(account)] = std::move(handle);
}

void DevFriends::add_person(std::function<std::string()> account, std::string handle, std::string name) {
    std::lock_guard lock(m_state->mutex);
    m_state->name_of[handle] = std::move(name);
    m_state->unnamed[std::move(handle)] = std::move(account);
}

void DevFriends::set_directory(std::function<std::vector<DevPerson>()> people) {
    std::lock_guard lock(m_state->mutex);
    m_state->directory = std::move(people);
}

void DevFriends::befriend(std::string_view a, std::string_view b, std::int64_t since) {
    std::lock_guard lock(m_state->mutex);
    m_state->befriend(std::string(a), std::string(b), since);
    m_state->save();
}

bool DevFriends::are_friends(std::string_view a, std::string_view b) const {
    std::lock_guard lock(m_state->mutex);
    return m_state->friends(std::string(a), std::string(b));
}

bool DevFriends::restored() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->restored;
}

std::string DevFriends::caller(const DevRequest& request) const {
    std::lock_guard lock(m_state->mutex);
    return m_state->caller(request);
}

std::string DevFriends::account_of(std::string_view handle) const {
    std::lock_guard lock(m_state->mutex);
    m_state->name_accounts();
    for (const auto& [account, of] : m_state->handle_of)
        if (of == handle) return account;
    return {};
}

std::string DevFriends::name_of(std::string_view handle) const {
    std::lock_guard lock(m_state->mutex);
    m_state->name_accounts();
    return m_state->name(std::string(handle));
}

std::vector<std::pair<std::string, std::string>> DevFriends::people() const {
    std::lock_guard lock(m_state->mutex);
    m_state->name_accounts();
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [account, handle] : m_state->handle_of)
        if (!account.empty()) out.emplace_back(handle, account);
    return out;
}

std::string dev_handle_of_account(std::string_view account, unsigned salt) {
    // FNV-1a: the same on every start and every build, unlike std::hash.
    std::uint64_t hash = 14695981039346656037ull ^ salt;
    for (const unsigned char c : account) hash = (hash ^ c) * 1099511628211ull;
    static constexpr std::string_view kGlyphs = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string handle;
    for (int i = 0; i < 8; ++i, hash /= kGlyphs.size()) handle += kGlyphs[hash % kGlyphs.size()];
    return handle;
}

namespace {

constexpr std::string_view kFriendRoutes = "/api/friends/";
constexpr std::string_view kRequestRoutes = "/api/friends/requests/";

DevReply ok() { return DevReply::json(200, {{"ok", true}}); }

std::string handle_in_query(const DevRequest& request) {
    const auto form = dev_read_form(request.query);
    return form && form->contains("handle") ? form->at("handle") : std::string();
}

}  // namespace

std::string dev_segment_after(std::string_view path, std::string_view prefix) {
    const auto rest = path.substr(prefix.size());
    return std::string(rest.substr(0, rest.find('/')));
}

std::string dev_last_segment(std::string_view path) { return std::string(path.substr(path.rfind('/') + 1)); }

DevFriends add_friend_endpoints(DevService& service) {
    auto state = std::make_shared<DevFriends::State>();
    state->service = &service;
    state->restore();
    using Guard = std::lock_guard<std::mutex>;
    // Each handler answers for a signed-in person; `act` changes the list
    // under the lock, and what it changed is kept.
    const auto as_caller = [state](std::function<DevReply(const std::string& me, const DevRequest&)> act) {
        return [state, act = std::move(act)](const DevRequest& request) {
            Guard lock(state->mutex);
            const auto me = state->caller(request);
            if (me.empty()) return DevReply::error(401, "unauthorized");
            auto reply = act(me, request);
            if (reply.status == 200 && request.method == "POST") state->save();
            return reply;
        };
    };

    service.route("GET", "/api/friends", as_caller([state](const std::string& me, const DevRequest&) {
        return DevReply::json(200, state->list_of(me));
    }));
    service.route("GET", "/api/friends/lookup", as_caller([state](const std::string& me, const DevRequest& request) {
        const auto handle = handle_in_query(request);
        if (!state->findable(me, handle)) return DevReply::error(404, "not_found");
        return DevReply::json(200, {{"handle", handle}, {"name", state->name(handle)}, {"friend", state->friends(me, handle)}});
    }));
    service.route("POST", "/api/friends/requests", as_caller([state](const std::string& me, const DevRequest& request) {
        const auto body = json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("handle") || !body["handle"].is_string())
            return DevReply::error(400, "bad_request");
        const auto to = body["handle"].get<std::string>();
        if (!state->findable(me, to)) return DevReply::error(404, "not_found");
        if (to == me || state->friends(me, to)) return DevReply::error(409, "already_friends");
        if (state->blocks.contains({me, to})) return DevReply::error(409, "blocked");
        const bool theirs_waits = std::ranges::any_of(state->requests, [&](const auto& entry) {
            return entry.second.from == to && entry.second.to == me;
        });
        if (theirs_waits) {
            state->befriend(me, to, state->service->service_time());
            state->forget_requests(me, to);
            return ok();
        }
        const bool sent = std::ranges::any_of(state->requests, [&](const auto& entry) {
            return entry.second.from == me && entry.second.to == to;
        });
        if (!sent) state->requests["req-" + std::to_string(state->next_request++)] = {me, to};
        return ok();
    }));
    service.route("POST", "/api/friends/requests/*/*", as_caller([state](const std::string& me, const DevRequest& request) {
        const auto id = dev_segment_after(request.path, kRequestRoutes);
        const auto action = dev_last_segment(request.path);
        const auto found = state->requests.find(id);
        if (found == state->requests.end() || found->second.to != me) return DevReply::error(404, "not_found");
        if (action != "accept" && action != "decline") return DevReply::error(404, "not_found");
        if (action == "accept") state->befriend(found->second.from, found->second.to, state->service->service_time());
        state->requests.erase(found);
        return ok();
    }));
    service.route("POST", "/api/friends/*/*", as_caller([state](const std::string& me, const DevRequest& request) {
        const auto other = dev_segment_after(request.path, kFriendRoutes);
        const auto action = dev_last_segment(request.path);
        state->name_accounts();
        if (!state->name_of.contains(other)) return DevReply::error(404, "not_found");
        if (action == "remove") {
            state->unfriend(me, other);
        } else if (action == "block") {
            state->unfriend(me, other);
            state->forget_requests(me, other);
            state->blocks.insert({me, other});
        } else if (action == "unblock") {
            state->blocks.erase({me, other});
        } else {
            return DevReply::error(404, "not_found");
        }
        return ok();
    }));
    return DevFriends(state);
}

}  // namespace tulv::testing
