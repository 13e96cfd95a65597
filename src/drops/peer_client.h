// The client side towards the account's other devices: the pinned HTTPS
// client (it trusts exactly the certificate whose fingerprint the service
// published for the device) and the probe that finds the address on which a
// device answers as itself. Probes go only to addresses in the ranges the
// drop server itself accepts (private, link-local, loopback): the device
// list comes from the service, which must not steer connections elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/async.h"
#include "base/result.h"
#include "drops/drop_service.h"
#include "net/http_client.h"

namespace tulv::drops {

// The settings of a pinned client: a probe has 1.5 s per request; a transfer
// 3 s to connect and 60 s for an answer. Neither keeps a connection.
net::ClientConfig pinned_client_config(std::string fingerprint, PinnedUse use);

// "address:port" ("[v6]:port") for an address the probe may try: an IP
// address without a zone inside the accepted ranges; none for anything else.
std::optional<std::string> probe_target(std::string_view address, std::uint16_t port);

// The ids of the account's other devices that answer, in list order.
Task<Result<std::vector<std::string>>> nearby_devices(std::shared_ptr<DropHost> host);

}  // namespace tulv::drops
