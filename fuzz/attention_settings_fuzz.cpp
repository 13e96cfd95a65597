// The attention filters' file on arbitrary bytes: it reads or is refused,
// and what it reads passes or ignores a window without crashing.
#include <cstdint>
#include <string_view>

#include "desktop/attention_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto settings = tulv::desktop::attention_settings::parse_attention_settings(text);
    if (settings) {
        const tulv::core::ForegroundWindow window{"Editor", std::string(text.substr(0, 64)), "editor"};
        (void)tulv::desktop::attention_settings::passes_attention_filters(*settings, window);
    }
    return 0;
}
