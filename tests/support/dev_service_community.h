// The development service's community square: `GET /api/community/characters`
// lists the square's characters page by page (`sort` new or hot, `gender`,
// `q` matched against names and descriptions, `limit` up to 50, `cursor`
// from the last page's `nextCursor`) as {items, nextCursor}; a cursor this
// service did not give, or gave before `expire_cursors`, answers 400
// "invalid_cursor". `GET /api/community/characters/{id}` answers one
// character's profile, 404 "character_not_found" for one not listed.
//
// The square holds the catalogue's three characters (dev_service_characters.h,
// so that choosing one from the square works end to end) and 22 travellers
// known only to the square, enough for a second page of the 20 the program
// asks for. Characters published later (`list`) are kept in the service's
// store, so that they stay on the square across a restart, and so are the
// players' creations published and listed in the studio
// (dev_service_creations.h), the newest of all. Any thread.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "dev_service.h"

namespace tulv::testing {

// How many characters the square holds before anything is published.
inline constexpr std::size_t kDevSquareSize = 25;

class DevCommunity {
public:
    // Puts a character on the square, or replaces the one with its id: an
    // object with at least `id` and `name`; `owner` (an account id) makes
    // the profile `mine` for that player. Published last, it is the newest.
    void list(nlohmann::json character);
    // Takes a character off the square; false when it was not there.
    bool unlist(std::string_view id);
    // Every cursor given so far answers "invalid_cursor" from now on.
    void expire_cursors();

    struct State;
    explicit DevCommunity(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

DevCommunity add_community_endpoints(DevService& service);

}  // namespace tulv::testing
