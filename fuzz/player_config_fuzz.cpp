// The player configuration reader on arbitrary bytes: it must refuse or
// accept without crashing, and the reply linger it accepts must write and
// read back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "characters/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tulv::characters::manifest;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto config = read_player_config(bytes);
    if (!config) return 0;
    const std::string linger = write_reply_linger(config->replyLinger);
    auto again = read_player_config("{\"replyLinger\":" + linger + "}");
    if (!again || write_reply_linger(again->replyLinger) != linger) std::abort();
    return 0;
}
