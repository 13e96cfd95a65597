// The chat window's voice commands, one voice input at a time under one
// request id: `voice_input_config` opens the job (engine installed and
// verified, limits from the account service), `voice_microphone_permission`
// reads or stores the microphone consent, `start_voice_detection` gives the
// job its detector, `voice_activity` judges one 128 ms chunk,
// `transcribe_voice` turns the recording into text and ends the job, and
// `cancel_voice` ends it at any step.
//
// Tasks on the shared runtime, but `cancel_voice`, which runs in place on the
// main thread and never waits.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "base/async.h"
#include "base/result.h"
#include "commands/call.h"

namespace tulv::voice {

inline constexpr std::uint64_t kSettingsBodyLimit = 262'144;
inline constexpr std::size_t kMaxAudioBase64 = 5'131'000;

Task<Result<nlohmann::json>> voice_input_config(commands::Call call, std::string request_id);
Task<Result<nlohmann::json>> voice_microphone_permission(commands::Call call, std::string request_id, bool grant);
Task<Result<>> start_voice_detection(commands::Call call, std::string request_id);
Task<Result<nlohmann::json>> voice_activity(commands::Call call, std::string request_id, std::vector<float> samples);
Task<Result<nlohmann::json>> transcribe_voice(commands::Call call, std::string request_id, std::string audio_base64);
Result<> cancel_voice(const commands::Call& call, std::string request_id);

}  // namespace tulv::voice
