// The development service's video jobs: `POST /api/video/jobs` makes a job
// (a known Idempotency-Key gives the same job), `GET /api/video/jobs/{id}`
// follows it, `GET /api/video/jobs/{id}/stream/{version}/{file}` serves the
// HLS files made at build time (the same stream for every job), and the two
// cancels (`POST /api/video/jobs/{id}/cancel`, `POST
// /api/video/requests/{key}/cancel`) are recorded. A test scripts the jobs
// it makes next (a later action's jobs may have their own): how many queries
// answer "running" before the stream (a known key answers as its job stands), an
// end without video, a mismatched id or request, a hang-up, and per file a
// status, a size or a delay. Any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dev_service.h"

namespace tulv::testing {

struct DevVideoFile {
    unsigned status = 200;
    // The file cut or padded to this many bytes.
    std::optional<std::size_t> size;
    std::chrono::milliseconds delay{0};
};

// One submission as it came: the body's bytes and the two headers.
struct DevVideoSubmission {
    std::string body;
    std::string idempotency_key;
    std::string request_id;  // X-Request-Id; empty when absent
};

struct DevVideoScript {
    // Queries answered "running" before the job names its stream.
    int polls = 0;
    // Set: after the polls the job ends with this status and no stream.
    std::string end_status = {};
    // The submission answers with a 31-digit id, or another request's id.
    bool wrong_id = false;
    bool wrong_request = false;
    // The submission's connection closes without an answer.
    bool hang_up = false;
    std::map<std::string, DevVideoFile> files = {};
    // Run once when a submission makes a new job, before the service
    // answers: a test's sequence point ("while the job runs").
    std::function<void()> on_made = {};
};

// The folder of index.m3u8, init.mp4 and part-0000N.m4s.
std::filesystem::path dev_reply_hls_dir();

class DevVideo {
public:
    // The script of the jobs made from now on.
    void set_script(DevVideoScript script);
    // The script of the later actions' jobs (a request with `later` true)
    // made from now on, in place of the one above.
    void set_later_script(DevVideoScript script);
    // Submitted request bodies, oldest first.
    std::vector<nlohmann::json> submissions() const;
    // The same as they came, with their headers: a test reads the body's
    // exact bytes (member order included).
    std::vector<DevVideoSubmission> submitted() const;
    // Ids of the jobs whose streams were cancelled, and keys of the
    // cancelled requests, oldest first.
    std::vector<std::string> stream_cancels() const;
    std::vector<std::string> request_cancels() const;
    // Files served, as "<job>/<version>/<file>", oldest first.
    std::vector<std::string> served() const;

    struct State;
    explicit DevVideo(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

DevVideo add_video_endpoints(DevService& service);

}  // namespace tulv::testing
