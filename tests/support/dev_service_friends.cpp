#include "dev_service_friends.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

namespace tulv::testing {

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
    std::map<std::pair<std::string, std::string>, std::int64_t> since;  // both orders
    std::map<std::string, Request, std::less<>> requests;
    std::set<std::pair<std::string, std::string>> blocks;  // (blocker, blocked)
    int next_request = 1;
    DevService* service = nullptr;

    // Takes the accounts of the people that came to exist since.
    void name_accounts() {
        for (auto it = unnamed.begin(); it != unnamed.end();) {
            if (auto account = it->second(); !account.empty()) {
                handle_of[std::move(account)] = it->first;
                it = unnamed.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::string caller(const DevRequest& request) {
        name_accounts();
        const auto found = handle_of.find(service->players().player_of(request.bearer()));
        return found == handle_of.end() ? std::string() : found->second;
    }
    bool friends(const std::string& a, const std::string& b) const { return since.contains({a, b}); }
    void unfriend(const std::string& a, const std::string& b) {
        since.erase({a, b});
        since.erase({b, a});
    }

    nlohmann::json list_of(const std::string& me) const {
        nlohmann::json friends_list = nlohmann::json::array(), incoming = nlohmann::json::array(),
                       outgoing = nlohmann::json::array(), blocked = nlohmann::json::array();
        for (const auto& [pair, when] : since)
            if (pair.first == me)
                friends_list.push_back({{"handle", pair.second}, {"name", name_of.at(pair.second)}, {"since", when}});
        for (const auto& [id, r] : requests) {
            if (r.to == me) incoming.push_back({{"id", id}, {"handle", r.from}, {"name", name_of.at(r.from)}});
            if (r.from == me) outgoing.push_back({{"handle", r.to}, {"name", name_of.at(r.to)}});
        }
        for (const auto& [who, whom] : blocks)
            if (who == me) blocked.push_back({{"handle", whom}, {"name", name_of.at(whom)}});
        const auto waiting = incoming.size();
        return {{"handle", me},       {"friends", friends_list}, {"incoming", incoming},
                {"outgoing", outgoing}, {"blocked", blocked},     {"waiting", waiting}};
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

void DevFriends::befriend(std::string_view a, std::string_view b, std::int64_t since) {
    std::lock_guard lock(m_state->mutex);
    m_state->since[{std::string(a), std::string(b)}] = since;
    m_state->since[{std::string(b), std::string(a)}] = since;
}

bool DevFriends::are_friends(std::string_view a, std::string_view b) const {
    std::lock_guard lock(m_state->mutex);
    return m_state->friends(std::string(a), std::string(b));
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
    const auto found = m_state->name_of.find(handle);
    return found == m_state->name_of.end() ? std::string() : found->second;
}

namespace {

constexpr std::string_view kFriendRoutes = "/api/friends/";
constexpr std::string_view kRequestRoutes = "/api/friends/requests/";

DevReply ok() { return DevReply::json(200, {{"ok", true}}); }

}  // namespace

std::string dev_segment_after(std::string_view path, std::string_view prefix) {
    const auto rest = path.substr(prefix.size());
    return std::string(rest.substr(0, rest.find('/')));
}

std::string dev_last_segment(std::string_view path) { return std::string(path.substr(path.rfind('/') + 1)); }

DevFriends add_friend_endpoints(DevService& service) {
    auto state = std::make_shared<DevFriends::State>();
    state->service = &service;
    using Guard = std::lock_guard<std::mutex>;

    service.route("GET", "/api/friends", [state](const DevRequest& request) {
        Guard lock(state->mutex);
        const auto me = state->caller(request);
        if (me.empty()) return DevReply::error(401, "unauthorized");
        return DevReply::json(200, state->list_of(me));
    });
    service.route("GET", "/api/friends/lookup", [state](const DevRequest& request) {
        Guard lock(state->mutex);
        const auto me = state->caller(request);
        const auto form = dev_read_form(request.query);
        const auto handle = form && form->contains("handle") ? form->at("handle") : std::string();
        if (!state->name_of.contains(handle)) return DevReply::error(404, "not_found");
        return DevReply::json(200, {{"handle", handle},
                                    {"name", state->name_of.at(handle)},
                                    {"friend", state->friends(me, handle)}});
    });
    service.route("POST", "/api/friends/requests", [state](const DevRequest& request) {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("handle") || !body["handle"].is_string())
            return DevReply::error(400, "bad_request");
        Guard lock(state->mutex);
        const auto me = state->caller(request);
        const auto to = body["handle"].get<std::string>();
        if (!state->name_of.contains(to)) return DevReply::error(404, "not_found");
        if (to == me || state->friends(me, to)) return DevReply::error(409, "already_friends");
        state->requests["req-" + std::to_string(state->next_request++)] = {me, to};
        return ok();
    });
    service.route("POST", "/api/friends/requests/*/*", [state](const DevRequest& request) {
        Guard lock(state->mutex);
        const auto id = dev_segment_after(request.path, kRequestRoutes);
        const auto action = dev_last_segment(request.path);
        const auto found = state->requests.find(id);
        if (found == state->requests.end() || found->second.to != state->caller(request))
            return DevReply::error(404, "not_found");
        if (action != "accept" && action != "decline") return DevReply::error(404, "not_found");
        if (action == "accept") {
            state->since[{found->second.from, found->second.to}] = state->service->service_time();
            state->since[{found->second.to, found->second.from}] = state->service->service_time();
        }
        state->requests.erase(found);
        return ok();
    });
    service.route("POST", "/api/friends/*/*", [state](const DevRequest& request) {
        Guard lock(state->mutex);
        const auto me = state->caller(request);
        const auto other = dev_segment_after(request.path, kFriendRoutes);
        const auto action = dev_last_segment(request.path);
        if (!state->name_of.contains(other)) return DevReply::error(404, "not_found");
        if (action == "remove") {
            state->unfriend(me, other);
        } else if (action == "block") {
            state->unfriend(me, other);
            state->blocks.insert({me, other});
        } else if (action == "unblock") {
            state->blocks.erase({me, other});
        } else {
            return DevReply::error(404, "not_found");
        }
        return ok();
    });
    return DevFriends(state);
}

}  // namespace tulv::testing
