// The voice settings the account service sends in `/api/config` (its `voice`
// object), their ranges, and the recording limits the chat window's recorder
// gets from them. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/record.h"
#include "base/result.h"

namespace tulv::voice {

struct VoiceSettings {
    std::uint32_t max_seconds = 0;
    std::uint32_t silence_seconds = 0;
    bool operator==(const VoiceSettings&) const = default;
};
BOOST_DESCRIBE_STRUCT(VoiceSettings, (), (max_seconds, silence_seconds))
constexpr record::Rules json_rules(const VoiceSettings*) {
    return {.naming = record::Naming::camel_case, .array_form = true};
}

// The answer of `voice_input_config`, in this field order.
struct RecordingLimits {
    std::uint32_t max_seconds = 0;
    std::uint32_t silence_seconds = 0;
    // The largest WAV recording of `max_seconds` that transcription takes.
    std::uint64_t max_bytes = 0;
};
BOOST_DESCRIBE_STRUCT(RecordingLimits, (), (max_seconds, silence_seconds, max_bytes))
constexpr record::Rules json_rules(const RecordingLimits*) { return {.naming = record::Naming::camel_case}; }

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
