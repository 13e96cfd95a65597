// The road of one friend delivery: the chosen paths prepared (folders packed
// into the staging folder), the delivery created at the service, then the
// direct road to the first of the friend's devices that answers (pinned TLS,
// the delivery's own bearer) and, after any failure there, the cloud road
// into the storage addresses the service hands out. Runs inside the send
// flow's task; progress reaches the windows as "link", "verify" and "seal".
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/cancellation.h"
#include "drops/drops_api.h"
#include "friends/delivery.h"

namespace tulv::friends {

struct TransferEnd {
    enum class Kind { delivered, cancelled, failed };
    Kind kind = Kind::failed;
    std::uint64_t total = 0;
    std::string reason;
};

// An address the service hands out for the cloud road: https, or plain http
// to a loopback host (the development service).
bool usable_storage_url(std::string_view url);

// A header the cloud road may send: a token name and a value without
// control characters other than tab.
bool usable_header(std::string_view name, std::string_view value);

Task<TransferEnd> friend_transfer(FriendSendJob job, std::shared_ptr<FriendDelivery> delivery,
                                  std::filesystem::path staging, std::shared_ptr<Cancellation> cancel);

}  // namespace tulv::friends
