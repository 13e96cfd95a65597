// The development service's linked accounts of outside services:
//   GET  /api/connections                   {"connections": [...]} of the caller;
//   POST /api/connections                   {"locale","toolkit"}: a new link and
//                                           {"url"} of its page on this service;
//   POST /api/connections/complete          {"sessionUri"}: the link whose page
//                                           was visited becomes an active
//                                           connection (a link never visited
//                                           is answered but stays pending);
//   POST /api/connections/{id}/disconnect   removes the caller's connection;
//   GET  /dev/connect/{link}                the link page: its visit marks the
//                                           link and sends the browser on to the
//                                           program's `connect` link (303).
// Connections and links are kept in the store's document "connections", by
// account. Requests under /api need a bearer token (401 "session_invalid").
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "dev_service.h"

namespace tulv::testing {

class DevConnections {
public:
    // The caller's connections as `GET /api/connections` lists them.
    std::vector<nlohmann::json> connections(std::string_view account) const;
    // Adds a connection ("active" or any other status) with a fresh id.
    std::string add(std::string_view account, std::string toolkit, std::string status, std::string email);
    // Scripted: visits of link pages no longer mark their links, so that a
    // completion never finds the new connection.
    void never_mark();
    // The address a completed link of that toolkit gets.
    void set_email(std::string toolkit, std::string email);

    struct State;
    explicit DevConnections(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

DevConnections add_connection_endpoints(DevService& service);

}  // namespace tulv::testing
