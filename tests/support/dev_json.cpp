// The development service reads its requests' JSON here, optimised even in
// the sanitizer build (tests/CMakeLists.txt): unoptimised, the reader takes a
// string a character at a time through calls the sanitizer checks, and a card
// of megabytes in one field took it seconds, long enough on a loaded machine
// for the program to give up waiting for the answer.
#include <cstddef>
#include <iterator>
#include <nlohmann/json.hpp>

#include "dev_service.h"

namespace tulv::testing {

namespace {

// The body's bytes by a pointer type of this file's own: the reader's
// templates are made for it here alone, so the linker cannot take another
// file's unoptimised copy of them in place of these.
struct BodyByte {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* at = nullptr;

    reference operator*() const { return *at; }
    BodyByte& operator++() {
        ++at;
        return *this;
    }
    BodyByte operator++(int) {
        const BodyByte was = *this;
        ++at;
        return was;
    }
    bool operator==(const BodyByte&) const = default;
};

}  // namespace

nlohmann::json DevRequest::json_body() const {
    return nlohmann::json::parse(BodyByte{body.data()}, BodyByte{body.data() + body.size()}, nullptr, false);
}

}  // namespace tulv::testing
