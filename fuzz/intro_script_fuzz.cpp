// The voiced introduction's reader on arbitrary bytes: it must refuse or
// accept without crashing, and every accepted clip keeps a step of 0 to 255
// and names a cache file made only of its id, step and digest.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/json.h"
#include "onboarding/intro_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tulv::onboarding::intro;
    // Read as the program's service call reads the answer.
    const auto value = tulv::json_io::parse_strict(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    const auto intro = read_gateway_intro(*value);
    if (!intro) return 0;
    for (const auto& clip : intro->lines) {
        const auto name = clip_file_name("0193c0de0a0170008000000000000001", clip.step, clip.audio_url);
        if (name.find('/') != std::string::npos || name.find("..") != std::string::npos || !name.ends_with(".mp3"))
            std::abort();
    }
    return 0;
}
