// The development service's diary and memories: each account's own with
// each character (the account of the request's bearer token; the account ""
// where the service has no account endpoints), kept in its store (the
// document "diary": {"accounts": {account: {character: {days, memories,
// portrait}}}}), so that a restarted program and service still hold what
// the player changed. A folder from before kept one record per character at
// the top of the document, whoever played; the account `settle_for_owner`
// names takes those over at its first request. A document of another shape
// is kept aside as "diary-unreadable" and the diaries start empty.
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
#include <functional>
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

    // Puts a day record ({mood, headline, entries}) into the account's
    // diary with the character, replacing one of that day.
    void set_day(std::string_view account, std::string_view character, std::string day, const nlohmann::json& record);
    // The same for many days at once ({day: record}).
    void set_days(std::string_view account, std::string_view character, const nlohmann::json& days);
    void set_portrait(std::string_view account, std::string_view character, const nlohmann::json& portrait);
    // A line the player said to the character: the account's diary with
    // her gets today's day, when it has none yet, with a note of the chat.
    void note_said(std::string_view account, std::string_view character, std::string_view said);
    // Adds a memory as the service formed it from a chat; its record.
    nlohmann::json add_memory(std::string_view account, std::string_view character, std::string subject,
                              std::string text);
    // Notes which edition of its first days the diary was given (what one
    // edition gave is not given again, whatever the player erases).
    void mark_seeded(std::string_view account, std::string_view character, int edition);
    // The account's diary and memories with the character as kept: {days,
    // memories, portrait, seeded when given}.
    nlohmann::json kept(std::string_view account, std::string_view character) const;
    // At the first request of the account `owner` names (empty text while
    // it has none yet) in this service's lifetime: the records of an older
    // folder become its, then `first` runs for it (its seed).
    void settle_for_owner(std::function<std::string()> owner,
                          std::function<void(DevDiary&, const std::string& account)> first);

private:
    std::shared_ptr<State> m_state;
};

// The service's current date, "YYYY-MM-DD" (UTC), and that of a moment.
std::string dev_today(const DevService& service);
std::string dev_diary_date(std::int64_t seconds);

DevDiary add_diary_endpoints(DevService& service);

}  // namespace tulv::testing
