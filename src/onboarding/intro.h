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

#include <chrono>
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
#include "onboarding/intro_script.h"

namespace tulv::onboarding::intro {

inline constexpr std::string_view kBadCharacterId = "人物 Id 无效。";
inline constexpr std::size_t kClipLimit = 4 * 1024 * 1024;
inline constexpr std::chrono::seconds kClipTimeLimit{20};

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
