#include "dev_service_video.h"

#include <cstdio>
#include <mutex>

#include "base/read_file.h"
#include "dev_service_characters.h"

namespace tulv::testing {
namespace {

constexpr std::string_view kJobs = "/api/video/jobs";
constexpr std::string_view kRequests = "/api/video/requests/";
constexpr std::string_view kStreamVersion = "1";

struct DevJob {
    std::string id;
    std::string request_id;
    DevVideoScript script;
    int queries = 0;
};

std::vector<std::string> split_path(std::string_view rest) {
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const auto slash = rest.find('/', start);
        parts.emplace_back(rest.substr(start, slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

}  // namespace

struct DevVideo::State {
    mutable std::mutex mutex;
    DevVideoScript script;
    std::optional<DevVideoScript> later_script;
    std::map<std::string, DevJob> by_key;
    std::map<std::string, std::string> key_of_job;
    std::vector<nlohmann::json> submissions;
    std::vector<DevVideoSubmission> submitted;
    std::vector<std::string> stream_cancels;
    std::vector<std::string> request_cancels;
    std::vector<std::string> served;
    int made = 0;

    nlohmann::json write(const DevJob& job, bool done) const {
        nlohmann::json out{{"id", job.id}, {"requestId", job.request_id}, {"status", "running"}, {"videoPath", nullptr}};
        if (job.script.wrong_id) out["id"] = job.id.substr(1);
        if (job.script.wrong_request) out["requestId"] = job.request_id + "-other";
        if (!done) return out;
        if (!job.script.end_status.empty()) {
            out["status"] = job.script.end_status;
        } else {
            out["status"] = "succeeded";
            out["videoPath"] = std::string(kJobs) + "/" + job.id + "/stream/" + std::string(kStreamVersion) + "/index.m3u8";
        }
        return out;
    }

    DevReply submit(const DevRequest& request) {
        std::lock_guard lock(mutex);
        const auto* key = request.header("idempotency-key");
        if (!key || key->empty()) return DevReply::error(400, "idempotency_key_required");
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("requestId") || !body["requestId"].is_string())
            return DevReply::error(400, "invalid_request");
        submissions.push_back(body);
        const auto* request_id = request.header("x-request-id");
        submitted.push_back({request.body, *key, request_id ? *request_id : std::string()});
        auto found = by_key.find(*key);
        if (found == by_key.end()) {
            char id[33];
            std::snprintf(id, sizeof id, "%032x", ++made);
            const bool later = later_script && body.contains("later") && body["later"] == true;
            DevJob job{id, body["requestId"].get<std::string>(), later ? *later_script : script, 0};
            key_of_job[job.id] = *key;
            found = by_key.emplace(*key, std::move(job)).first;
            if (found->second.script.on_made) found->second.script.on_made();
        }
        DevReply hang;
        hang.hang_up = true;
        if (found->second.script.hang_up) return hang;
        return DevReply::json(200, write(found->second, found->second.queries >= found->second.script.polls));
    }

    DevReply query(const std::string& job_id) {
        std::lock_guard lock(mutex);
        const auto key = key_of_job.find(job_id);
        if (key == key_of_job.end()) return DevReply::error(404, "unknown_job");
        auto& job = by_key.at(key->second);
        ++job.queries;
        return DevReply::json(200, write(job, job.queries >= job.script.polls));
    }

    DevReply stream_file(const std::string& job_id, const std::string& version, const std::string& file) {
        DevVideoFile fault;
        {
            std::lock_guard lock(mutex);
            const auto key = key_of_job.find(job_id);
            if (key == key_of_job.end() || version != kStreamVersion) return DevReply::error(404, "unknown_stream");
            const auto& files = by_key.at(key->second).script.files;
            if (auto f = files.find(file); f != files.end()) fault = f->second;
            served.push_back(job_id + "/" + version + "/" + file);
        }
        if (file.find('/') != std::string::npos || file.starts_with('.')) return DevReply::error(404, "unknown_file");
        auto bytes = read_file(dev_reply_hls_dir() / file);
        if (!bytes) return DevReply::error(404, "unknown_file");
        if (fault.size) bytes->resize(*fault.size, '\0');
        DevReply reply = DevReply::text(fault.status, std::move(*bytes),
                                        file.ends_with(".m3u8") ? "application/vnd.apple.mpegurl" : "video/mp4");
        reply.delay = fault.delay;
        return reply;
    }

    DevReply jobs_route(const DevRequest& request) {
        const auto parts = split_path(std::string_view(request.path).substr(kJobs.size() + 1));
        if (request.method == "GET" && parts.size() == 1) return query(parts[0]);
        if (request.method == "GET" && parts.size() == 4 && parts[1] == "stream")
            return stream_file(parts[0], parts[2], parts[3]);
        if (request.method == "POST" && parts.size() == 2 && parts[1] == "cancel") {
            std::lock_guard lock(mutex);
            stream_cancels.push_back(parts[0]);
            return DevReply::json(200, nlohmann::json{{"cancelled", true}});
        }
        return DevReply::error(404, "not_found");
    }

    DevReply cancel_request(const DevRequest& request) {
        const auto parts = split_path(std::string_view(request.path).substr(kRequests.size()));
        if (parts.size() != 2 || parts[1] != "cancel") return DevReply::error(404, "not_found");
        std::lock_guard lock(mutex);
        request_cancels.push_back(parts[0]);
        return DevReply::json(200, nlohmann::json{{"cancelled", true}});
    }
};

std::filesystem::path dev_reply_hls_dir() { return dev_media_dir() / "reply-hls"; }

void DevVideo::set_script(DevVideoScript script) {
    std::lock_guard lock(m_state->mutex);
    m_state->script = std::move(script);
}

void DevVideo::set_later_script(DevVideoScript script) {
    std::lock_guard lock(m_state->mutex);
    m_state->later_script = std::move(script);
}

std::vector<nlohmann::json> DevVideo::submissions() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->submissions;
}

std::vector<DevVideoSubmission> DevVideo::submitted() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->submitted;
}

std::vector<std::string> DevVideo::stream_cancels() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->stream_cancels;
}

std::vector<std::string> DevVideo::request_cancels() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->request_cancels;
}

std::vector<std::string> DevVideo::served() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->served;
}

DevVideo add_video_endpoints(DevService& service) {
    auto state = std::make_shared<DevVideo::State>();
    service.route("POST", std::string(kJobs), [state](const DevRequest& r) { return state->submit(r); });
    const auto jobs = [state](const DevRequest& r) { return state->jobs_route(r); };
    service.route("GET", std::string(kJobs) + "/*", jobs);
    service.route("POST", std::string(kJobs) + "/*", jobs);
    service.route("POST", std::string(kRequests) + "*", [state](const DevRequest& r) { return state->cancel_request(r); });
    return DevVideo(state);
}

}  // namespace tulv::testing
