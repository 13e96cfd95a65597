// Bytes as hexadecimal digits, two per byte: lower case for digests, ids and
// tokens; upper case where an escape is written the way RFC 3986 recommends.
// Pure; any thread.
#pragma once

#include <cstddef>
#include <string>

namespace tulv::hex {

enum class Case { lower, upper };

// The two digits of one byte, appended.
void append(std::string& out, unsigned char byte, Case letters = Case::lower);

// Two lower-case digits per byte.
std::string lower(const unsigned char* bytes, std::size_t size);

}  // namespace tulv::hex
