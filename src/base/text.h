// Small text helpers shared across modules.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tulv::text {

// Replaces every occurrence of `what`, left to right; the search goes on
// after each inserted `with`, so an insertion is never replaced again. An
// empty `what` changes nothing.
void replace_all(std::string& text, std::string_view what, std::string_view with);

// The system's message for an error number such as errno ("No such file or
// directory"); safe from any thread, unlike strerror.
std::string errno_text(int code);

// Standard base64 with padding.
std::string base64(const unsigned char* bytes, std::size_t size);
// Standard base64 with padding, read strictly: whole groups of four, no
// other characters, and zero bits where the padding leaves them over. None
// for anything else.
std::optional<std::string> decode_base64(std::string_view text);
// URL-safe base64 without padding ("-" and "_" for "+" and "/").
std::string base64url(const unsigned char* bytes, std::size_t size);

}  // namespace tulv::text
