// The chosen character's voiced introduction (`onboarding_intro`): the
// script comes from the account service every time; each line's clip is
// fetched straight from its address (https, or http to a loopback host; no
// redirect is followed) into "work/cache/intro" under the data folder, once,
// and allowed to the pages' asset protocol. A clip that cannot be fetched,
// stored or allowed leaves its line without audio; it never fails the
// command. Clips are fetched one after the other.
//
// A task on the shared runtime; file work goes to the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/async.h"
#include "base/result.h"
#include "commands/call.h"
#include "net/http_client.h"

namespace tulv::onboarding::intro {

inline constexpr std::string_view kBadCharacterId = "人物 Id 无效。";
inline constexpr std::string_view kIntroInvalid = "开场对白数据格式错误。";
inline constexpr std::size_t kClipLimit = 4 * 1024 * 1024;
inline constexpr std::chrono::seconds kClipTimeLimit{20};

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

// Where the clips go and how they become loadable.
struct ClipPlace {
    std::shared_ptr<net::Client> http;
    std::filesystem::path folder;
    Executor blocking;
    // Lets the pages load the file through the asset protocol.
    std::function<void(std::string path)> allow;
};

// The `IntroScript` {lines: [{step, text, reply, audioPath}], ready}.
Task<nlohmann::json> build_script(ClipPlace place, std::string character_id, GatewayIntro intro);

Task<Result<nlohmann::json>> onboarding_intro(commands::Call call, std::string character_id);

}  // namespace tulv::onboarding::intro
