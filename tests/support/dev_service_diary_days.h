// The diary the development service gives the ready player with its
// character on the first start of a data folder, so that the memory page
// has a month to look through: twenty-five days ending today, a few of them
// empty, with diary pages, moment films, chat photos and videos, milestones
// (a gift, a level of closeness, a wake-up), memories formed, revised facts
// and the computer's activity, in every mood the calendar colours;
// memories about the player, the relationship and herself; and the
// portrait the service wrote. Before those weeks it reaches back over a
// year: a page every few days, every day for six weeks up to a year ago
// (so that "on this day" has a day to show), and the day they met, dated
// as the account's list dates it. The films and chat media are the ids the
// film endpoints serve (dev_service_films.h).
#pragma once

#include <string_view>

#include "dev_service.h"
#include "dev_service_diary.h"

namespace tulv::testing {

// Writes it into the account's diary with the character unless that was
// written before; a diary given an earlier edition gets the earlier days.
void seed_dev_diary(DevDiary& diary, const DevService& service, std::string_view account, std::string_view character);

}  // namespace tulv::testing
