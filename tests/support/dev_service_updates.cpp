#include "dev_service_updates.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/read_file.h"

namespace tulv::testing {
namespace {

constexpr std::string_view kReleasePrefix = "/api/desktop/releases/";
constexpr std::string_view kReleaseArchivePrefix = "/dev/releases/";

// The running version the request names.
std::string version_of(const std::string& query) {
    const auto at = query.find("version=");
    if (at == std::string::npos) return {};
    const auto end = query.find('&', at);
    return query.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8);
}

}  // namespace

void DevReleases::publish(const std::string& version, const DevArchive& archive, const DevReleaseOptions& options) {
    // A signature that could not be made again is served as it was: the
    // program then refuses the release, and the test says why.
    auto signature = sign_again(archive, "Tulv " + options.signed_as.value_or(version));
    if (!signature) std::fprintf(stderr, "dev service: %s\n", signature.error().c_str());
    std::lock_guard lock(m_mutex);
    m_name = options.file_name.empty() ? archive.sha256 + ".zip" : options.file_name;
    m_bytes = std::make_shared<const std::string>(archive.bytes);
    m_no_length = options.no_length;
    nlohmann::json document{{"version", version},
                            {"url", m_base + std::string(kReleaseArchivePrefix) + m_name},
                            {"signature", signature ? *signature : archive.signature},
                            {"notes", "development release"}};
    document["urgent"] = options.urgent_value ? *options.urgent_value : nlohmann::json(options.urgent);
    m_document = std::move(document);
}

void DevReleases::replace_bytes(std::string bytes) {
    std::lock_guard lock(m_mutex);
    m_bytes = std::make_shared<const std::string>(std::move(bytes));
}

void DevReleases::withdraw() {
    std::lock_guard lock(m_mutex);
    m_document.reset();
}

void DevReleases::offer_to(std::vector<std::string> running_versions) {
    std::lock_guard lock(m_mutex);
    m_offered_to = std::move(running_versions);
}

void DevReleases::hold_archive() { m_archive_open->store(false); }

void DevReleases::open_archive() { m_archive_open->store(true); }

std::string DevReleases::archive_url() const {
    std::lock_guard lock(m_mutex);
    return m_base + std::string(kReleaseArchivePrefix) + m_name;
}

std::vector<std::string> DevReleases::checks() const {
    std::lock_guard lock(m_mutex);
    return m_checks;
}

int DevReleases::archive_requests() const {
    std::lock_guard lock(m_mutex);
    return m_archive_requests;
}

DevReply DevReleases::release(const DevRequest& request) {
    std::lock_guard lock(m_mutex);
    m_checks.push_back(request.target);
    const bool offered = m_offered_to.empty() || std::find(m_offered_to.begin(), m_offered_to.end(),
                                                            version_of(request.query)) != m_offered_to.end();
    if (!m_document || !offered) {
        DevReply none;
        none.status = 204;
        return none;
    }
    return DevReply::json(200, *m_document);
}

DevReply DevReleases::archive(const DevRequest& request) {
    std::shared_ptr<const std::string> bytes;
    bool no_length = false;
    {
        std::lock_guard lock(m_mutex);
        ++m_archive_requests;
        if (!m_bytes || request.path.substr(kReleaseArchivePrefix.size()) != m_name) return DevReply::error(404, "not_found");
        bytes = m_bytes;
        no_length = m_no_length;
    }
    DevReply reply;
    reply.status = 200;
    if (!m_archive_open->load()) {
        reply.live = [open = m_archive_open, bytes]() -> DevLivePoll {
            if (!open->load()) return {};
            return {*bytes, true};
        };
        return reply;
    }
    if (!no_length) return DevReply::text(200, *bytes, "application/zip");
    reply.chunks.emplace_back(std::chrono::milliseconds(0), *bytes);
    return reply;
}

Result<> publish_program_release(DevReleases& releases, const std::string& service_url, const std::string& version,
                                 const std::string& program, bool urgent) {
    auto bytes = read_file(program);
    if (!bytes) return fail("cannot read " + program);
    const nlohmann::json routes = {{"routes", {{{"id", "local"}, {"url", service_url}}}}};
    const auto work = std::filesystem::temp_directory_path() / ("tulv-dev-release-" + std::to_string(::getpid()));
    auto archive = make_dev_archive(work, {{"tulv", std::move(*bytes), 0755}, {"config/service.json", routes.dump()}});
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    if (!archive) return std::unexpected(archive.error());
    DevReleaseOptions options;
    options.urgent = urgent;
    releases.publish(version, *archive, options);
    return {};
}

std::shared_ptr<DevReleases> add_release_endpoints(DevService& service) {
    auto releases = std::make_shared<DevReleases>(service.url());
    service.route("GET", std::string(kReleasePrefix) + "*",
                  [releases](const DevRequest& request) { return releases->release(request); });
    service.route("GET", std::string(kReleaseArchivePrefix) + "*",
                  [releases](const DevRequest& request) { return releases->archive(request); });
    return releases;
}

}  // namespace tulv::testing
