#include "friends/delivery_records.h"

#include <optional>

#include "base/record_json.h"
#include "drops/drops_api.h"

namespace tulv::friends {

namespace {

constexpr std::size_t kTokenBytes = 64;

std::unexpected<std::string> protocol_error() { return std::unexpected(std::string(drops::kProtocolError)); }

// The created delivery as the service writes it: devices may be absent or
// null. The friend as the service describes the friend is handed on to the
// pages as it came, so it stays a free value.
struct CreatedRecord {
    std::string id;
    std::string token;
    std::optional<std::vector<drops::Peer>> devices;
    nlohmann::json friend_info;
};
BOOST_DESCRIBE_STRUCT(CreatedRecord, (), (id, token, devices, friend_info))
constexpr record::Rules json_rules(const CreatedRecord*) {
    return {.array_form = true, .fields = {{{.member = "friend_info", .name = "friend"}}}};
}

// One upload target as the service writes it: without headers, or with null
// for none.
using Headers = std::map<std::string, std::string>;
struct TargetRecord {
    std::string url;
    std::optional<Headers> headers;
};
BOOST_DESCRIBE_STRUCT(TargetRecord, (), (url, headers))
constexpr record::Rules json_rules(const TargetRecord*) { return {.array_form = true}; }

struct UploadsAnswer {
    std::vector<TargetRecord> uploads;
};
BOOST_DESCRIBE_STRUCT(UploadsAnswer, (), (uploads))

struct DownloadsAnswer {
    std::vector<Download> downloads;
};
BOOST_DESCRIBE_STRUCT(DownloadsAnswer, (), (downloads))

}  // namespace

Result<Created> read_created(const nlohmann::json& answer) {
    auto created = record::read_value<CreatedRecord>(answer);
    if (!created || !drops::valid_id(created->id) || created->token.size() != kTokenBytes) return protocol_error();
    auto devices = std::move(created->devices).value_or(std::vector<drops::Peer>{});
    return Created{std::move(created->id), std::move(created->token), std::move(devices),
                   std::move(created->friend_info)};
}

Result<std::vector<Target>> read_uploads(const nlohmann::json& answer, std::size_t files) {
    auto read = record::read_value<UploadsAnswer>(answer);
    if (!read || read->uploads.size() != files) return protocol_error();
    std::vector<Target> targets;
    for (auto& entry : read->uploads)
        targets.push_back({std::move(entry.url), std::move(entry.headers).value_or(Headers{})});
    return targets;
}

std::vector<Download> read_downloads(const nlohmann::json& answer) {
    auto read = record::read_value<DownloadsAnswer>(answer);
    if (!read) return {};
    return std::move(read->downloads);
}

}  // namespace tulv::friends
