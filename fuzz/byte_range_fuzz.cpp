// The byte-range parser and the range hook on arbitrary header values and
// lengths: a resolved range always lies inside the resource, and the hook's
// answer is the slice it names or an empty 416.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/protocol_response.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t length = (std::size_t(data[0]) << 8 | data[1]) % 4096;
    const std::string value(reinterpret_cast<const char*>(data + 2), size - 2);
    auto range = tulv::shell::parse_range_header(value, length);
    if (range && (range->start > range->end || range->end >= length)) std::abort();

    std::string body(length, 'x');
    for (std::size_t i = 0; i < length; ++i) body[i] = static_cast<char>(i);
    auto answer = tulv::shell::protocol_response(200, {{"Content-Type", "text/plain"}}, body);
    tulv::shell::web_asset_range_hook(value, answer);
    if (answer.status == 206) {
        if (!range || answer.body.size() != range->end - range->start + 1) std::abort();
        if (std::memcmp(answer.body.data(), body.data() + range->start, answer.body.size()) != 0) std::abort();
    } else if (answer.status == 416) {
        if (!answer.body.empty()) std::abort();
    } else if (answer.body != body) {
        std::abort();
    }
    return 0;
}
