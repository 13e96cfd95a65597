// The loop every outgoing transfer of files runs, whatever the road: at most
// 3 uploads at once, a progress tick over a shared counter of bytes read, and
// the stall rule. The uploads themselves are the caller's. Runs on the shared
// runtime.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/async.h"
#include "net/http_client.h"

namespace tulv::net {

// Bytes read from files into upload bodies, shared by the bodies and the
// progress tick of one road.
using SentCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

// A transport failure's text without the request's address (query and
// tokens included).
std::string text_without_address(const TransportFailure& failure);

// One upload of the loop by its position; its failure's reason or none.
using UploadOne = std::function<Task<std::optional<std::string>>(std::size_t index)>;

struct UploadLoop {
    std::size_t count = 0;
    UploadOne upload;
    SentCounter sent;
    std::chrono::steady_clock::duration tick = std::chrono::milliseconds(150);
    std::chrono::steady_clock::duration stall = std::chrono::seconds(90);
    // Called at every tick, the first at once, with the counter as it stands.
    std::function<void(std::uint64_t sent)> progress;
};

// Uploads in order, at most 3 at once; the first failure ends the loop and
// drops the others; "upload_stalled" when the counter stood still longer
// than `stall`. None when every upload succeeded.
Task<std::optional<std::string>> run_upload_loop(UploadLoop loop);

}  // namespace tulv::net
