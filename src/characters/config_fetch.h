// The one fetch of a character's media manifest or of the player
// configuration from the account service, with its byte and time limits, and
// the sentences its failures give the player. Runs on the shared runtime and
// keeps nothing between calls; several may run at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "net/http_client.h"
#include "net/service_context.h"

namespace tulv::characters::config_fetch {

inline constexpr std::string_view kUnreachable = "连不上服务，人物素材未能更新。";
inline constexpr std::string_view kCharacterGone = "这个人物已经不在了，请重新选择。";
inline constexpr std::string_view kObjectGone = "人物素材已不在服务器上。";

inline constexpr std::size_t kManifestLimit = 65'536;
inline constexpr std::size_t kConfigLimit = 262'144;
inline constexpr unsigned kFetchSeconds = 15;
inline constexpr std::string_view kConfigPath = "/api/config";

// The text with everything but unreserved characters percent-encoded, for a
// path segment or a query value.
std::string percent_encoded(std::string_view text);

// "/api/characters/{id}/assets", then "?locale=" and the tag when there is
// one; both are percent-encoded (a service id or a plain tag is unchanged).
std::string manifest_path(std::string_view character_id, std::optional<std::string_view> locale);

// The GET that the character fetches share: the selected route's base URL
// followed by `path`, the bearer token, a total limit of `seconds`, sent
// through the gateway. The reply, the access routines' texts unchanged, or
// `unreachable` for any failure of the send.
Task<Result<net::Response>> send_character_get(net::ServiceHandle app, std::string path, unsigned seconds,
                                               std::string_view unreachable);

// The sentence of a status outside 2xx with its body.
std::string refusal_text(std::uint16_t status, std::string_view body);

// GETs `path` (beginning with "/") from the account service with the bearer
// token, a total limit of `seconds` and at most `limit` body bytes (a body of
// exactly the limit is accepted). The 2xx body, or the player's sentence.
Task<Result<std::string>> fetch_character_config(net::ServiceHandle app, std::string path, std::size_t limit,
                                                 unsigned seconds);

}  // namespace tulv::characters::config_fetch
