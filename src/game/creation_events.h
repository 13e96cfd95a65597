// The reader of a long creation request's reply: the service answers with a
// server-sent event stream that ends with the outcome, read whole (within
// 1 MiB) before it is examined. The first event whose data carries a text
// `error` fails with that text, the first with a `result` gives the value;
// "[DONE]" or the end of the events before either is the no-result text.
// Pure; any thread. Outside input: the fuzz target runs it on any bytes.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "base/result.h"

namespace tulv::game::creation_events {

inline constexpr std::string_view kNotUtf8 = "事件流编码错误。";
inline constexpr std::string_view kBadEvent = "事件流协议错误。";
inline constexpr std::string_view kNoResult = "事件流没有给出结果就结束了。";
inline constexpr std::string_view kDone = "[DONE]";

// The outcome carried by a 2xx reply's body.
Result<nlohmann::json> read_creation_events(std::string_view body);

}  // namespace tulv::game::creation_events
