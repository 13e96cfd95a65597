#include "voice/voice_settings.h"

#include "base/record_json.h"
#include "voice/voice_wav.h"

namespace tulv::voice {
namespace {

constexpr std::string_view kSettingsUnreadable = "账号服务的语音设置无效，请更新并重启服务。";

// The configuration answer: only its `voice` member is ours; also the
// one-element array of it.
struct Configuration {
    VoiceSettings voice;
};
BOOST_DESCRIBE_STRUCT(Configuration, (), (voice))
constexpr record::Rules json_rules(const Configuration*) { return {.array_form = true}; }

}  // namespace

Result<VoiceSettings> read_voice_configuration(std::string_view text) {
    auto configuration = record::read_json<Configuration>(text);
    if (!configuration) return fail(std::string(kSettingsUnreadable));
    return configuration->voice;
}

Result<VoiceSettings> check_voice_settings(VoiceSettings settings) {
    const bool fits = settings.max_seconds >= 5 && settings.max_seconds <= 120 && settings.silence_seconds >= 1 &&
                      settings.silence_seconds <= 10 && settings.max_seconds >= settings.silence_seconds;
    if (!fits) return fail("语音设置无效，请检查录音上限与静默时长。");
    return settings;
}

std::string write_recording_limits(const VoiceSettings& settings) {
    return record::write_json(
        RecordingLimits{settings.max_seconds, settings.silence_seconds, max_recording_bytes(settings.max_seconds)});
}

}  // namespace tulv::voice
