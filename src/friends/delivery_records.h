// What the account service answers about a friend delivery, read strictly:
// the created delivery (its id, the bearer token for the friend's devices,
// those devices and the friend as the service describes them), the upload
// addresses of the cloud road, and the files of an accepted delivery to
// download. Each reader takes the answer already read as one JSON value.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/record.h"
#include "base/record_json.h"  // holds JSON values, so the full type
#include "base/result.h"
#include "drops/drops_api.h"

namespace tulv::friends {

struct Created {
    std::string id;
    std::string token;  // a bearer: never logged, stored or shown
    std::vector<drops::Peer> devices;
    nlohmann::json friend_info;
};

struct Target {
    std::string url;
    std::map<std::string, std::string> headers;
};

struct Download {
    std::string name;
    std::string url;
    std::uint64_t size = 0;
};
BOOST_DESCRIBE_STRUCT(Download, (), (name, url, size))

// An object {id, token, devices, friend} or the same four values as an
// array in that order. The id must be a valid protocol id and the token 64
// bytes long; any fault is "协议错误。".
Result<Created> read_created(const nlohmann::json& answer);

// The `uploads` member of the uploads answer: exactly one target per file,
// each {url, headers} or [url, headers]; any fault is "协议错误。".
Result<std::vector<Target>> read_uploads(const nlohmann::json& answer, std::size_t files);

// The `downloads` of an accept answer, each {name, url, size} with size an
// unsigned integer. A missing list, or any element that does not read, makes
// the whole list empty: a delivery held elsewhere has nothing to download.
// Whether a name and an address are usable is the download's own check.
std::vector<Download> read_downloads(const nlohmann::json& answer);

}  // namespace tulv::friends
