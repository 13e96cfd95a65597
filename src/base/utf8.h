// UTF-8 helpers for the system's text rules: lengths are counted in Unicode
// scalar values, cuts fall on scalar boundaries, trimming uses the Unicode
// White_Space set. Inputs that are not valid UTF-8 are handled byte-wise where
// noted, never with undefined behaviour.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tulv::utf8 {

bool is_valid(std::string_view text);

// Number of scalar values; an invalid byte counts as one.
std::size_t length(std::string_view text);

// The first `count` scalar values of the text (the whole text when shorter).
std::string_view take_scalars(std::string_view text, std::size_t count);

// The longest prefix of at most `max_bytes` bytes that ends on a scalar boundary.
std::string_view take_bytes(std::string_view text, std::size_t max_bytes);

// Decodes the scalar at `pos` and advances `pos`; an invalid byte decodes as
// U+FFFD and advances by one.
char32_t decode(std::string_view text, std::size_t& pos);

void append(std::string& out, char32_t scalar);

// The Unicode White_Space property.
bool is_white_space(char32_t scalar);

std::string_view trim_white_space(std::string_view text);

// The text with every byte that starts no valid sequence replaced by U+FFFD;
// valid text comes back unchanged.
std::string lossy(std::string_view text);

}  // namespace tulv::utf8
