// Signing of account-service requests that carry the player's bearer token:
// "x-tulv-client", "x-tulv-time" and "x-tulv-sign", an HMAC-SHA-256 over the
// method, path, query, signing time and token with the key shared with the
// service. The signing clock follows the service's clock through an offset
// that the send pipeline keeps and corrects. Any thread; the key is read-only
// once made.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tulv::net {
struct Request;
}

namespace tulv::net::request_signature {

// "desktop/" and the program's version.
std::string client_id_text();

// Whole Unix seconds now; 0 before 1970.
std::int64_t unix_seconds_now();

// The five lines that are signed, joined by line feeds.
std::string text_to_sign(std::string_view method, std::string_view url, std::string_view time, std::string_view token);

// HMAC-SHA-256 of the text with the key, as 64 lower-case hex digits.
std::string signature_hex(std::string_view text);

// Adds (replacing) the three headers when the request carries
// "Authorization: Bearer <token>" in visible ASCII; otherwise leaves it be.
// The signing time is the local Unix time plus `offset_seconds`.
void sign_request(net::Request& request, std::int64_t offset_seconds);

}  // namespace tulv::net::request_signature
