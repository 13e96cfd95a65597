// An HTTP body streamed into a file: the one way the program downloads to
// disk (friend files, character media, component archives, film videos).
//
// Redirects are followed here, never by the transport: each hop is sent
// afresh after the caller's address rule accepted its target, so that a
// redirect cannot lead a download where its first address could not go (a
// plain-http stranger, another scheme). An Authorization header travels only
// to the first address's own origin. A hop that the rule refuses ends the
// download; so does one hop more than the caller allows.
//
// The body is read while the bytes before it are written: pieces are
// gathered to a batch, and each batch goes to the file on the blocking pool
// while the next one is read. More bytes than the cap end the download before
// they are written. Aborting the awaiting task ends the transfer at its next
// await; the file is then dropped with its owner.
//
// Failures come as kinds, with the HTTP status or the cause; the words the
// user sees are the caller's, which knows what it was fetching.
//
// Threads: from any task; the file's calls run on the blocking pool, one at a
// time, and `on_piece` on the downloading task.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/async.h"
#include "base/out_file.h"
#include "base/result.h"
#include "net/http_client.h"

namespace tulv::net {

// Where a download's bytes go. `write` may block; it is never called on two
// threads at once.
class BodyFile {
public:
    virtual ~BodyFile() = default;
    virtual Result<> write(std::string_view bytes) = 0;
};

// A plain file as a download's target (see `OutFile`).
class PlainBodyFile final : public BodyFile {
public:
    static Result<std::unique_ptr<PlainBodyFile>> create(const std::filesystem::path& path, mode_t mode,
                                                         OutFile::Mode how);
    Result<> write(std::string_view bytes) override { return m_file.write(bytes); }
    // Closes the file, reporting the close's error.
    Result<> close() { return m_file.close(); }

private:
    explicit PlainBodyFile(OutFile file) : m_file(std::move(file)) {}
    OutFile m_file;
};

// A redirect target the program accepts when the caller has no narrower
// rule: https anywhere, plain http only to this machine.
bool safe_redirect_address(std::string_view url);

enum class DownloadError {
    unreachable,         // no answer came (`transport`)
    bad_redirect,        // a redirect to an address the rule refuses, or one that does not parse
    too_many_redirects,  // still redirected after the hops allowed (`status`)
    refused,             // the final answer is not 2xx (`status`)
    not_opened,          // the file could not be made (`text`)
    broken,              // the body stopped before its end (`transport`)
    too_large,           // the body passed the cap
    not_written,         // the file refused bytes (`text`)
};

// A download's failure: its text is the cause (the transport's text or the
// file's error), which the caller's own words frame.
struct DownloadDetail {
    std::uint16_t status = 0;
    TransportFailure transport;
};
using DownloadFailure = Failure<DownloadError, DownloadDetail>;

// How the first request goes out: the client's own `execute` when empty, or
// a gateway that adds the service's headers.
using SendRequest = std::function<Task<Outcome<Response>>(Request)>;

struct FetchRules {
    SendRequest send;
    // The address rule for every hop; `safe_redirect_address` when empty.
    std::function<bool(std::string_view url)> redirect_allowed;
    int max_redirects = 5;
};

// The answer of the request's address after the redirects it asks for, each
// hop checked by the rule. A redirect is 301, 302, 303, 307 or 308 with a
// Location; every hop is a GET. Fails with `unreachable`, `bad_redirect` or
// `too_many_redirects`.
Task<std::expected<Response, DownloadFailure>> fetch_following(Request request, FetchRules rules);

struct DownloadPlan {
    // A GET with its address, headers, time limit and client.
    Request request;
    FetchRules rules;
    // More body bytes than this fail with `too_large`.
    std::uint64_t limit = 0;
    Executor pool;
    // Makes the file once the answer is a success, on the pool.
    std::function<Result<std::unique_ptr<BodyFile>>()> open;
    // The successful answer's head, before any byte of its body (its length).
    std::function<void(const Response&)> on_answer;
    // Each accepted piece of the body and the count so far (digests, progress).
    std::function<void(std::string_view piece, std::uint64_t received)> on_piece;
    // Bytes gathered before one write.
    std::size_t batch = 1 << 20;
};

// The file with every byte of the body written (not yet closed or
// committed: the caller finishes it as its file needs) and the byte count.
struct Downloaded {
    std::unique_ptr<BodyFile> file;
    std::uint64_t received = 0;
};

Task<std::expected<Downloaded, DownloadFailure>> download_to_file(DownloadPlan plan);

}  // namespace tulv::net
