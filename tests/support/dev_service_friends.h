// The development service's friend list: people known by handle, each tied
// to an account, their friendships, requests and blocks, kept in memory.
// `GET /api/friends` answers the calling account's list as the game page
// reads it; `GET /api/friends/lookup?handle=` a person or 404 "not_found";
// `POST /api/friends/requests` {"handle"} sends a request (ids "req-1",
// "req-2", …); `POST /api/friends/requests/{id}/accept|decline` answers one
// addressed to the caller; `POST /api/friends/{handle}/remove|block|unblock`.
// The caller is the account of the request's token; tokens the service does
// not know belong to the account "" (dev_service_store.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dev_service.h"

namespace tulv::testing {

class DevFriends {
public:
    void add_person(std::string account, std::string handle, std::string name);
    // A person whose account does not exist yet (an address that has not
    // signed in): `account` names it once it does, empty text until then.
    void add_person(std::function<std::string()> account, std::string handle, std::string name);
    void befriend(std::string_view a, std::string_view b, std::int64_t since);
    bool are_friends(std::string_view a, std::string_view b) const;
    // The handle of the request's account; empty for someone unknown.
    std::string caller(const DevRequest& request) const;
    // The account of a handle; empty for someone unknown or not signed in yet.
    std::string account_of(std::string_view handle) const;
    // The name of a handle; empty for someone unknown.
    std::string name_of(std::string_view handle) const;

    struct State;
    explicit DevFriends(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

DevFriends add_friend_endpoints(DevService& service);

// The segment after `prefix` up to the next "/", and the last segment (an
// action such as "accept").
std::string dev_segment_after(std::string_view path, std::string_view prefix);
std::string dev_last_segment(std::string_view path);

}  // namespace tulv::testing
