#include "voice/voice_settings.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "voice/voice_wav.h"

namespace tulv::voice {
namespace {

constexpr std::string_view kSettingsUnreadable = "账号服务的语音设置无效，请更新并重启服务。";

Result<std::uint32_t> read_seconds(const json_io::Value& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned() ||
        it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return fail(std::string(kSettingsUnreadable));
    return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

}  // namespace

Result<VoiceSettings> read_voice_configuration(std::string_view text) {
    const auto parsed = json_io::parse_strict(text);
    if (!parsed) return fail(std::string(kSettingsUnreadable));
    const auto configuration = json_io::record_object(*parsed, {"voice"});
    if (!configuration || !configuration->is_object() || !configuration->contains("voice"))
        return fail(std::string(kSettingsUnreadable));
    const auto settings = json_io::record_object(configuration->at("voice"), {"maxSeconds", "silenceSeconds"});
    if (!settings || !settings->is_object()) return fail(std::string(kSettingsUnreadable));
    return VoiceSettings{TRY(read_seconds(*settings, "maxSeconds")), TRY(read_seconds(*settings, "silenceSeconds"))};
}

Result<VoiceSettings> check_voice_settings(VoiceSettings settings) {
    const bool fits = settings.max_seconds >= 5 && settings.max_seconds <= 120 && settings.silence_seconds >= 1 &&
                      settings.silence_seconds <= 10 && settings.max_seconds >= settings.silence_seconds;
    if (!fits) return fail("语音设置无效，请检查录音上限与静默时长。");
    return settings;
}

std::string write_recording_limits(const VoiceSettings& settings) {
    json_io::OrderedWriter out;
    out.begin_object();
    out.key("maxSeconds");
    out.unsigned_integer(settings.max_seconds);
    out.key("silenceSeconds");
    out.unsigned_integer(settings.silence_seconds);
    out.key("maxBytes");
    out.unsigned_integer(max_recording_bytes(settings.max_seconds));
    out.end_object();
    return out.take();
}

}  // namespace tulv::voice
