// The voice settings reader on arbitrary bytes: it must refuse or accept
// without crashing, and settings it accepts must read back equal from their
// plain object form.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "voice/voice_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tulv::voice;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto settings = read_voice_configuration(bytes);
    if (!settings) return 0;
    const auto again = read_voice_configuration("{\"voice\":{\"maxSeconds\":" + std::to_string(settings->max_seconds) +
                                                ",\"silenceSeconds\":" + std::to_string(settings->silence_seconds) +
                                                "}}");
    if (!again || !(*again == *settings)) std::abort();
    if (check_voice_settings(*settings) && (settings->max_seconds < 5 || settings->max_seconds > 120)) std::abort();
    return 0;
}
