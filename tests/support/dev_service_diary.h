// The development service's diary and memories, kept in its store (the
// document "diary", by character: the service serves one player at a time),
// so that a restarted program and service still hold what the player
// changed:
// - GET `/api/characters/{id}/calendar?month=` answers the month's summary:
//   {today, first, total, streak, onThisDay, days: [{day, mood, lenses}]};
//   the lenses are the kinds of the day's entries.
// - GET `/api/characters/{id}/days?from=&to=` answers {days: [{day, mood,
//   headline, entries}]} of the range, with `prevActiveDay` and
//   `nextActiveDay` around it when there are such days.
// - POST `.../days/{day}/entries/{entry}/delete` takes the entry out (the
//   body, none or {"forget": true}, is what the requests record shows);
//   POST `.../days/{day}/erase` takes the day out. Both answer {"ok": true},
//   404 "day_not_found" / "entry_not_found" for what is not there.
// - GET `/api/characters/{id}/memories` answers {memories, portrait};
//   POST `.../memories` {text, subject} adds one written by the player,
//   POST `.../memories/{memory}` {text} rewrites one, POST
//   `.../memories/{memory}/forget` removes one; a memory that is not there
//   answers 404 "memory_not_found", a body of another shape 422
//   "memory_invalid".
// `today` is the service clock's UTC date. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "dev_service.h"

namespace tulv::testing {

class DevDiary {
public:
    struct State;
    explicit DevDiary(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    // Puts a day record ({mood, headline, entries}), replacing one of that day.
    void set_day(std::string_view character, std::string day, const nlohmann::json& record);
    void set_portrait(std::string_view character, const nlohmann::json& portrait);
    // Adds a memory as the service formed it from a chat; its record.
    nlohmann::json add_memory(std::string_view character, std::string subject, std::string text);
    // Notes that the character's diary was given its first days (it is not
    // given them again, whatever the player erases).
    void mark_seeded(std::string_view character);
    // The character's diary and memories as kept: {days, memories, portrait}.
    nlohmann::json kept(std::string_view character) const;

private:
    std::shared_ptr<State> m_state;
};

// The service's current date, "YYYY-MM-DD" (UTC), and that of a moment.
std::string dev_today(const DevService& service);
std::string dev_diary_date(std::int64_t seconds);

DevDiary add_diary_endpoints(DevService& service);

}  // namespace tulv::testing
