// The voiced introduction's script as the account service sends it, and the
// name its clip gets in the cache. Pure; any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tulv::onboarding::intro {

inline constexpr std::string_view kIntroInvalid = "开场对白数据格式错误。";

struct IntroClip {
    std::uint8_t step = 0;
    std::string text;
    std::string reply;
    std::string audio_url;  // empty: no clip
};

struct GatewayIntro {
    std::vector<IntroClip> lines;
    bool ready = false;
};

// The service's reply: `lines` of {step 0-255, text, reply, audioUrl
// (absent or a text; null refused)} and `ready`; other members ignored.
// The error is "开场对白数据格式错误。".
Result<GatewayIntro> read_gateway_intro(const nlohmann::json& reply);

// "<character>-<step>-<16 hex digits>.mp3": the digits are the first 8 bytes
// of the SHA-256 of the address before its first "?", so a different query
// names the same file.
std::string clip_file_name(std::string_view character_id, std::uint8_t step, std::string_view audio_url);

}  // namespace tulv::onboarding::intro
