// The voice settings the account service sends in `/api/config` (its `voice`
// object), their ranges, and the recording limits the chat window's recorder
// gets from them. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tulv::voice {

struct VoiceSettings {
    std::uint32_t max_seconds = 0;
    std::uint32_t silence_seconds = 0;
    bool operator==(const VoiceSettings&) const = default;
};

// Reads the configuration answer: an object whose `voice` holds the settings
// (or a one-element array of them); the settings are an object with
// `maxSeconds` and `silenceSeconds`, or an array of the two numbers. Other
// keys are ignored. Fails with "账号服务的语音设置无效，请更新并重启服务。".
Result<VoiceSettings> read_voice_configuration(std::string_view text);

// `maxSeconds` 5..120, `silenceSeconds` 1..10, and not longer than the
// recording. Fails with "语音设置无效，请检查录音上限与静默时长。".
Result<VoiceSettings> check_voice_settings(VoiceSettings settings);

// {"maxSeconds":…,"silenceSeconds":…,"maxBytes":…} for the chat window.
std::string write_recording_limits(const VoiceSettings& settings);

}  // namespace tulv::voice
