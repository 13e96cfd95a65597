// The recording the chat window hands over for transcription: a 16 kHz mono
// 16-bit PCM WAV file in the one layout the recorder writes (a 44-byte
// header, then the samples), within the size the job's limit allows, and not
// silent. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace tulv::voice {

inline constexpr std::size_t kWavHeaderBytes = 44;

// The most bytes of a recording of `max_seconds`: its samples and the
// header, with room to spare.
std::uint64_t max_recording_bytes(std::uint32_t max_seconds);

// The recording's duration in seconds; "录音格式无效，请重新录音。" for a size
// out of 46..max_recording_bytes or any other layout, "没有听清，请再说一次。"
// when no sample's magnitude passes 32.
Result<double> check_voice_wav(std::string_view bytes, std::uint32_t max_seconds);

}  // namespace tulv::voice
