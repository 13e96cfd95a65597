#include "game/creation_events.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/record_json.h"
#include "base/utf8.h"
#include "net/event_stream.h"

namespace tulv::game::creation_events {

Result<nlohmann::json> read_creation_events(std::string_view body) {
    if (!utf8::is_valid(body)) return fail(std::string(kNotUtf8));
    for (const auto& record : net::event_stream::parse_sse_lines(body)) {
        if (record.data == kDone) break;
        auto value = tulv::record::read_json<nlohmann::json>(record.data, tulv::record::RepeatedKeys::later_wins);
        if (!value) return fail(std::string(kBadEvent));
        // An `error` that is not a text says nothing: the event is read for
        // its result alone.
        if (const auto* error = json_io::text_member(*value, "error")) return fail(*error);
        if (const auto* result = json_io::member(*value, "result")) return *result;
    }
    return fail(std::string(kNoResult));
}

}  // namespace tulv::game::creation_events
