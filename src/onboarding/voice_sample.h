// A character's voices and a short sample of each. `voices` passes the
// account service's list through; `fetch_voice_sample` downloads one MP3
// sample, asking again every 2 seconds (at most 30 times) while the service
// still makes it, writes it whole (mode 0600, through the atomic write) to
// "work/cache/voice-samples/<owner>-<voice or own>-<locale>.mp3" under the
// data folder, admits exactly that file to the pages' asset protocol and
// answers its path. Every name part is checked before it becomes part of a
// path: the owner is a service id, the voice 1 to 64 ASCII letters, digits,
// "-" and "_", the locale tag ASCII letters, digits and "-" (any other tag
// counts as no locale), so no request can steer the file out of its folder.
//
// Tasks on the shared runtime; the waits are timer waits and the file work
// goes to the blocking pool.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "commands/call.h"
#include "net/service_context.h"

namespace tulv::settings::locale_store {
struct LocaleState;
}

namespace tulv::onboarding {
struct Context;
class PollWait;
}

namespace tulv::onboarding::voice_sample {

inline constexpr std::string_view kBadVoiceId = "声音 Id 无效。";
inline constexpr std::string_view kBadServiceAddress = "账号服务地址无效。";
inline constexpr std::string_view kNoAnswer = "无法连接服务，样音没取到。";
inline constexpr std::string_view kNotReady = "样音还没读好，请稍后再试。";
inline constexpr std::string_view kUnavailable = "voice_sample_unavailable";
inline constexpr std::string_view kNotCached = "无法写入缓存。";

inline constexpr int kAttempts = 30;
inline constexpr std::chrono::seconds kRetryWait{2};
inline constexpr std::chrono::seconds kRequestTimeLimit{20};
inline constexpr std::size_t kSampleLimit = 4'194'304;
inline constexpr std::size_t kVoiceIdLimit = 64;

// 1 to 64 bytes, each an ASCII letter, digit, "-" or "_".
bool voice_id_valid(std::string_view voice);
// Non-empty ASCII letters, digits and "-": a tag that may name a file.
bool locale_tag_usable(std::string_view tag);
// "样音没取到（HTTP <status>）。"
std::string refused_text(unsigned status);

// `work/cache/voice-samples` under the data folder.
std::filesystem::path sample_dir(const std::filesystem::path& data_dir);

// What a fetch needs of the program.
struct SamplePlace {
    net::ServiceHandle service;
    settings::locale_store::LocaleState& locale;
    std::filesystem::path data_dir;
    Executor blocking;
    // Admits one local file to the pages' asset protocol.
    std::function<void(std::string file)> admit;
    // The wait after a "still making it" answer.
    PollWait& wait;
};

// The program's wait: a timer of the awaiting task (`sleep_for`). One for the
// process; it holds nothing.
PollWait& timer_wait();

// The place of the program's own fetches.
SamplePlace sample_place(Context& ctx);

// `path`: the service path without query; `owner`: a service id, the first
// part of the file name; `voice`: none for the character's own voice. The
// local path of the cached sample, or the one text that says why not.
Task<Result<std::string>> fetch_voice_sample(SamplePlace place, std::string path, std::string owner,
                                             std::optional<std::string> voice);

// The game window's commands.
Task<Result<nlohmann::json>> voices(commands::Call call, std::string character);
Task<Result<nlohmann::json>> voice_sample(commands::Call call, std::string character,
                                          std::optional<std::string> voice);

}  // namespace tulv::onboarding::voice_sample
