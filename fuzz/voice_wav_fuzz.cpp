// The recording check on arbitrary bytes (the first byte picks the length
// limit): it must refuse or accept without crashing or reading past the
// bytes, and what it accepts fits the limit and has a duration.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "voice/voice_wav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tulv::voice;
    if (size == 0) return 0;
    const std::uint32_t max_seconds = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto duration = check_voice_wav(bytes, max_seconds);
    if (!duration) return 0;
    if (bytes.size() > max_recording_bytes(max_seconds) || bytes.size() < kWavHeaderBytes + 2 || !(*duration > 0))
        std::abort();
    return 0;
}
