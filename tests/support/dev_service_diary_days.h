// The diary the development service gives the ready player's character on
// the first start of a data folder, so that the memory page has a month to
// look through: twenty-five days ending today, a few of them empty, with
// diary pages, moment films, chat photos and videos, milestones (a gift, a
// level of closeness, a wake-up, the day they met), memories formed,
// revised facts and the computer's activity, in every mood the calendar
// colours; memories about the player, the relationship and herself; and the
// portrait the service wrote. The films and chat media are the ids the
// film endpoints serve (dev_service_films.h).
#pragma once

#include <string_view>

#include "dev_service.h"
#include "dev_service_diary.h"

namespace tulv::testing {

// Writes it unless the character's diary was seeded or written before.
void seed_dev_diary(DevDiary& diary, const DevService& service, std::string_view character);

}  // namespace tulv::testing
