// The development service's program releases: the release endpoint
// `GET /api/desktop/releases/linux-{arch}` (204 until a release is
// published; then the release document) and the archives at
// `/dev/releases/{name}`. An archive is a signed ZIP of a program folder,
// named after its SHA-256 unless a test asks for another name, and signed
// again when published, its trusted comment naming the version it is
// published as ("Tulv <version>", as the release script signs), unless a
// test names another. A published release is offered to every check whatever version it names, as a
// careless release service would: the program itself judges whether it is
// newer. A test may narrow the offer to the running versions it names
// (`offer_to`). Any thread.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dev_service.h"
#include "dev_service_components.h"

namespace tulv::testing {

struct DevReleaseOptions {
    bool urgent = false;
    // The "urgent" member as given instead (a text, a number).
    std::optional<nlohmann::json> urgent_value;
    // The archive's name; empty: "<sha256>.zip".
    std::string file_name;
    // Sent chunked, without a content length.
    bool no_length = false;
    // The version its signature names; none: the one it is published as.
    std::optional<std::string> signed_as;
};

class DevReleases {
public:
    explicit DevReleases(std::string base_url) : m_base(std::move(base_url)) {}

    void publish(const std::string& version, const DevArchive& archive, const DevReleaseOptions& options = {});
    // Serves other bytes under the published archive's name.
    void replace_bytes(std::string bytes);
    void withdraw();
    // Offered only to checks from these running versions; empty: to every
    // check.
    void offer_to(std::vector<std::string> running_versions);
    // From `hold_archive` until `open_archive`, a download of the archive
    // gets its status and then no bytes: the program stays in its
    // downloading step. Chunked, without a length.
    void hold_archive();
    void open_archive();
    std::string archive_url() const;
    // The targets of the release checks received, as sent.
    std::vector<std::string> checks() const;
    int archive_requests() const;

    DevReply release(const DevRequest& request);
    DevReply archive(const DevRequest& request);

private:
    std::string m_base;
    mutable std::mutex m_mutex;
    std::optional<nlohmann::json> m_document;
    std::string m_name;
    std::shared_ptr<const std::string> m_bytes;
    bool m_no_length = false;
    std::vector<std::string> m_checks;
    std::vector<std::string> m_offered_to;
    int m_archive_requests = 0;
    std::shared_ptr<std::atomic<bool>> m_archive_open = std::make_shared<std::atomic<bool>>(true);
};

std::shared_ptr<DevReleases> add_release_endpoints(DevService& service);

// Publishes `version` as a program folder: a copy of the program at
// `program` as "tulv" and "config/service.json" routing to `service_url`,
// zipped and signed with the build's development key.
Result<> publish_program_release(DevReleases& releases, const std::string& service_url, const std::string& version,
                                 const std::string& program, bool urgent);

}  // namespace tulv::testing
