// The LAN peer protocol's pure parts, shared by the drop server and its
// fuzzers: the id and file-name rules, the prepare-upload `Offer`, query and
// bearer reading, token comparison and the receiver's random ids. No I/O;
// any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "base/result.h"

namespace tulv::drops {

inline constexpr std::string_view kInfoPath = "/tulv/v1/info";
inline constexpr std::string_view kPreparePath = "/tulv/v1/prepare-upload";
inline constexpr std::string_view kUploadPath = "/tulv/v1/upload";
inline constexpr std::string_view kCancelPath = "/tulv/v1/cancel";

inline constexpr std::size_t kOfferBodyLimit = 4'194'304;
inline constexpr std::size_t kMaxOfferedFiles = 2'000;
inline constexpr std::size_t kMaxSourceBytes = 64;
inline constexpr std::size_t kMaxFileIdBytes = 64;
inline constexpr std::size_t kAcceptedBodyLimit = 1'048'576;
inline constexpr std::size_t kRefusalBodyLimit = 16'384;
inline constexpr std::string_view kProtocolError = "协议错误。";

// The JSON bodies of the protocol carry their members in byte order of the
// names, as every peer writes them; the records below are described in that
// order.
struct Offered {
    std::string id;
    std::string name;
    std::uint64_t size = 0;
};
BOOST_DESCRIBE_STRUCT(Offered, (), (id, name, size))

struct Offer {
    std::string source;
    std::vector<Offered> files;
    std::optional<std::string> delivery;
};
BOOST_DESCRIBE_STRUCT(Offer, (), (delivery, files, source))
constexpr record::Rules json_rules(const Offer*) {
    return {.fields = {{{.member = "delivery", .write = record::Write::unless_empty}}}};
}

// The sender's side: a file as offered, the receiver's acceptance and one
// upload of the plan.
struct SendFile {
    std::filesystem::path path;
    std::string name;
    std::uint64_t size = 0;
};

struct Accepted {
    std::string session_id;
    std::map<std::string, std::string> files;
};
BOOST_DESCRIBE_STRUCT(Accepted, (), (files, session_id))
constexpr record::Rules json_rules(const Accepted*) { return {.naming = record::Naming::camel_case}; }

// The answer of the info route: who answers on this address.
struct PeerInfo {
    std::string id;
};
BOOST_DESCRIBE_STRUCT(PeerInfo, (), (id))

// The body of a 403 or 423 answer to prepare-upload.
struct Refusal {
    std::optional<std::string> reason;
};
BOOST_DESCRIBE_STRUCT(Refusal, (), (reason))

struct UploadItem {
    std::string token;
    std::string file_id;
    std::filesystem::path path;
    std::uint64_t size = 0;
};

// 1 to 64 bytes of ASCII letters, digits, '-' and '_'.
bool valid_id(std::string_view id);

// 1 to 255 bytes of UTF-8, not "." or "..", no C0 or C1 control, no '/' or '\'.
bool valid_file_name(std::string_view name);

// The body as an `Offer` (members given twice, missing or mistyped members,
// trailing text: none). The limits of the offer are `check_offer`'s.
std::optional<Offer> parse_offer(std::string_view body);

// 1 to 2,000 files, a source of at most 64 bytes, file ids of 1 to 64 bytes
// and unique, every name valid.
bool check_offer(const Offer& offer);

// application/x-www-form-urlencoded pairs; the last value of a repeated key
// wins; a pair with a broken escape is skipped.
std::map<std::string, std::string> parse_query(std::string_view query);

// The text after "Bearer " of an Authorization value; none when the value is
// absent, not visible ASCII or without that exact prefix.
std::optional<std::string> bearer_token(std::optional<std::string_view> authorization);

// Equal length and equal bytes, compared over the whole length.
bool constant_time_eq(std::string_view a, std::string_view b);

// 16 random bytes as 32 lower-case hex digits.
std::string random_hex_id();

// An unsigned decimal 64-bit number and nothing else.
std::optional<std::uint64_t> parse_content_length(std::string_view text);

// A 200 answer of prepare-upload: one object with the string `sessionId` and
// the object `files` of strings; other members are ignored; a repeated
// member, a wrong type or text after the object is refused.
std::optional<Accepted> parse_accepted(std::string_view body);

// One upload per file, file id = its index; a missing token: "协议错误。".
Result<std::vector<UploadItem>> build_upload_plan(const std::vector<SendFile>& files, const Accepted& accepted);

// The prepare-upload body: {"delivery", "files": [{"id", "name", "size"}...],
// "source"}, the delivery only for a friend delivery.
std::string offer_body(const std::vector<SendFile>& files, std::string_view source,
                       std::optional<std::string> delivery = std::nullopt);

// The device id of an info answer: one object with the string `id`; a
// repeated member, a wrong type or text after the object: none.
std::optional<std::string> parse_info(std::string_view body);

// The reason of a prepare-upload answer other than 200.
std::string prepare_refusal(unsigned status, const std::optional<std::string>& body);

}  // namespace tulv::drops
