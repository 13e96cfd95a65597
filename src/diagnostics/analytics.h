// Usage analytics: events of a short fixed list that the program's own code
// and the pages (`track_event`) hand to the analytics queue, which sends them
// in batches to the account service with the session and the foreground time
// they belong to.
//
// The queue is not built yet: `analytics_event` is the one place every event
// goes through, and it keeps nothing for now. What the pages send is checked
// here all the same, so a page learns of a bad event today, not once the
// events start to count. Any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "base/result.h"

namespace tulv::diagnostics {
struct Context;
}

namespace tulv::diagnostics::analytics {

inline constexpr std::string_view kUnknownEvent = "未知的统计事件。";
inline constexpr std::string_view kInvalidParams = "统计事件的参数无效。";

// The names a page may send.
inline constexpr std::string_view kPageEventNames[] = {"sign_up", "login", "character_chosen", "message_sent"};

inline constexpr std::size_t kMaxParams = 20;
inline constexpr std::size_t kMaxParamKeyBytes = 40;
// Counted in Unicode scalar values.
inline constexpr std::size_t kMaxParamTextLength = 100;

// A page's event: a name of the list ("未知的统计事件。"), and parameters
// (an object) of at most 20 entries, each key 1 to 40 ASCII letters, digits
// or "_", each value a boolean, a number or a text of at most 100
// characters, and neither "session_id" nor "engagement_time_msec", which the
// queue sets itself ("统计事件的参数无效。").
Result<> check_page_event(std::string_view name, const nlohmann::json& params);

// Hands one event to the analytics queue; never fails. The queue keeps
// nothing yet.
void analytics_event(Context& ctx, std::string_view name, const nlohmann::json& params);

}  // namespace tulv::diagnostics::analytics
