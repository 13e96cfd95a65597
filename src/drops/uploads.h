// The upload pieces every outgoing transfer shares: file bodies streamed
// from disk that count what they read, one upload into an accepted peer
// session, the cancel request for a session that will not finish, and the
// upload loop (at most 3 uploads at once, a progress tick, the stall rule).
// Used by the drop send and by friend deliveries; runs on the shared
// runtime.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/async.h"
#include "base/result.h"
#include "drops/drops.h"
#include "drops/protocol.h"
#include "net/http_client.h"

namespace tulv::drops {

// Bytes read from files into upload bodies, shared by the bodies and the
// progress tick of one road.
using SentCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

// A session a receiving device accepted: where and how to upload into it.
// The bearer is a pass phrase or a delivery token: never logged or shown.
struct PeerSession {
    std::string base;
    std::string bearer;
    std::string session_id;
    std::shared_ptr<net::Client> client;
};

// A transport failure's text without the request's address (query and
// tokens included).
std::string text_without_address(const net::Failure& failure);

// The file read in pieces, each added to `sent`; "unreadable: …" when it
// cannot be opened.
Result<net::BodySource> open_upload_body(const std::filesystem::path& path, SentCounter sent);

// One file into the session; the failure's reason ("unreadable: ",
// "upload: ", "upload_http_<status>") or none.
Task<std::optional<std::string>> upload_one_file(PeerSession session, UploadItem item, SentCounter sent);

// Tells the receiver that the session will not finish, waiting at most
// `limit`; false when the request could not be sent or answered in time
// (any answer counts, whatever its status).
Task<bool> send_session_cancel(PeerSession session, std::chrono::milliseconds limit);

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

// Ends once the flag is set (at once when it already is).
Task<void> until_cancelled(std::shared_ptr<CancelFlag> cancel);

}  // namespace tulv::drops
