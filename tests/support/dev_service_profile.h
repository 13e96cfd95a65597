// The development service's profile page endpoints: for each catalogue
// character her voices (`GET /api/characters/{id}/voices`, {voices: [ids]})
// and a voice sample (`GET /api/characters/{id}/voice-sample?locale=&voice=`,
// no `voice` for her own), which answers 202 twice for each character,
// voice and locale, as while the service makes it, then a short MP3 tone the
// build makes with ffmpeg; a voice she does not have answers 404
// "voice_sample_unavailable". And the account's content level
// (`POST /api/account/content-level` {level}), kept in the player's record
// of the service's store and answered as the whole account; a level above
// the account's maximum, or not a whole number, is refused with 422
// "content_level_invalid". The names and the persona are saved by the first
// run's endpoints (dev_service_onboarding.h), the room is the catalogue
// entry's. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dev_service.h"

namespace tulv::testing {

// What the sample endpoint answers once the sample is made.
std::string dev_voice_sample_bytes();

// The voices a character has, as `/voices` lists them.
std::vector<std::string> dev_voices_of(std::string_view character);

void add_profile_endpoints(DevService& service);

}  // namespace tulv::testing
