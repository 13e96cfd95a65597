// The development service's friend list: people known by handle, each tied
// to an account, their friendships, requests and blocks. `GET /api/friends`
// answers the calling account's list as the game page reads it;
// `GET /api/friends/lookup?handle=` a person or 404 "not_found";
// `POST /api/friends/requests` {"handle"} sends a request (ids "req-1",
// "req-2", …; one to someone whose own request waits makes them friends);
// `POST /api/friends/requests/{id}/accept|decline` answers one addressed to
// the caller; `POST /api/friends/{handle}/remove|block|unblock`. Someone who
// blocked the caller is not found by the caller; a request to someone the
// caller blocked is refused with 409 "blocked".
// The caller is the account of the request's token; tokens the service does
// not know belong to the account "" (dev_service_store.h). With a directory
// (`set_directory`) every account of the service is a person, with a handle
// of eight made from its account id; friendships, requests and blocks are
// kept in the service's store (document "friends"), so they outlive a
// restart.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dev_service.h"

namespace tulv::testing {

// An account of the service as the friend list names it.
struct DevPerson {
    std::string account;
    std::string name;
};

class DevFriends {
public:
    void add_person(std::string account, std::string handle, std::string name);
    // A person whose account does not exist yet (an address that has not
    // signed in): `account` names it once it does, empty text until then.
    void add_person(std::function<std::string()> account, std::string handle, std::string name);
    // Where the service's other accounts come from: each is a person from
    // the first time the directory lists it, named as it lists it then and
    // after. People added above keep their handles and names.
    void set_directory(std::function<std::vector<DevPerson>()> people);
    void befriend(std::string_view a, std::string_view b, std::int64_t since);
    bool are_friends(std::string_view a, std::string_view b) const;
    // Whether the store held the friend list of an earlier start.
    bool restored() const;
    // The handle of the request's account; empty for someone unknown.
    std::string caller(const DevRequest& request) const;
    // The account of a handle; empty for someone unknown or not signed in yet.
    std::string account_of(std::string_view handle) const;
    // The name of a handle; empty for someone unknown.
    std::string name_of(std::string_view handle) const;
    // Every person with an account: handle and account.
    std::vector<std::pair<std::string, std::string>> people() const;

    struct State;
    explicit DevFriends(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

DevFriends add_friend_endpoints(DevService& service);

// The handle an account gets: eight of A–Z and 0–9 from its id, the same on
// every start; `salt` picks another when that one is taken.
std::string dev_handle_of_account(std::string_view account, unsigned salt = 0);

// The segment after `prefix` up to the next "/", and the last segment (an
// action such as "accept").
std::string dev_segment_after(std::string_view path, std::string_view prefix);
std::string dev_last_segment(std::string_view path);

}  // namespace tulv::testing
