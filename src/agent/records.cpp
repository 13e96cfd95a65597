#include "agent/records.h"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/json.h"

namespace tulv::agent {
namespace {

using nlohmann::json;

const json* member(const json& object, std::string_view key) {
    const auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &*it;
}

Result<std::string> required_string(const json& object, std::string_view key) {
    const json* value = member(object, key);
    if (!value) return fail(fmt::format("{}: missing", key));
    if (!value->is_string()) return fail(fmt::format("{}: expected a string", key));
    return value->get<std::string>();
}

// Null, absent and the empty text all mean none.
Result<std::optional<std::string>> optional_text(const json& object, std::string_view key) {
    const json* value = member(object, key);
    if (!value || value->is_null()) return std::optional<std::string>{};
    if (!value->is_string()) return fail(fmt::format("{}: expected a string", key));
    auto text = value->get<std::string>();
    if (text.empty()) return std::optional<std::string>{};
    return std::optional<std::string>(std::move(text));
}

// A whole number of the signed 64-bit range; a number with a fraction
// (written with a point or an exponent) is not one.
Result<std::int64_t> signed_whole(const json& object, std::string_view key) {
    const json* value = member(object, key);
    if (!value) return fail(fmt::format("{}: missing", key));
    if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return fail(fmt::format("{}: out of range", key));
        return static_cast<std::int64_t>(n);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return fail(fmt::format("{}: expected a whole number", key));
}

Result<std::uint64_t> unsigned_whole(const json& value, std::string_view key) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return fail(fmt::format("{}: expected a non-negative whole number", key));
}

Result<Assigned> read_assigned(const json& value) {
    const json object = TRY(json_io::record_object(
        value, {"id", "attempt", "title", "folder", "prompt", "resume", "agent", "token"}));
    Assigned run;
    run.id = TRY(required_string(object, "id"));
    if (!is_gateway_id(run.id)) return fail("id: not a usable id");
    run.attempt = TRY(signed_whole(object, "attempt"));
    if (const json* title = member(object, "title"); title && !title->is_null()) {
        if (!title->is_string()) return fail("title: expected a string");
        run.title = title->get<std::string>();
    }
    run.folder = TRY(optional_text(object, "folder"));
    run.prompt = TRY(required_string(object, "prompt"));
    run.resume = TRY(optional_text(object, "resume"));
    run.agent = TRY(required_string(object, "agent"));
    run.token = TRY(optional_text(object, "token"));
    return run;
}

}  // namespace

bool is_gateway_id(std::string_view id) {
    if (id.empty() || id.size() > kGatewayIdLimit) return false;
    for (const char c : id)
        if (!ascii::is_alnum(c) && c != '_' && c != '-') return false;
    return true;
}

Result<std::optional<Assigned>> read_beat(const json& reply) {
    const json object = TRY(json_io::record_object(reply, {"run"}));
    const json* run = member(object, "run");
    if (!run || run->is_null()) return std::optional<Assigned>{};
    return std::optional<Assigned>(TRY(read_assigned(*run)));
}

Result<Report> read_report(const json& reply) {
    const json object = TRY(json_io::record_object(reply, {"offset", "stop"}));
    const json* offset = member(object, "offset");
    const json* stop = member(object, "stop");
    if (!offset) return fail("offset: missing");
    if (!stop) return fail("stop: missing");
    if (!stop->is_boolean()) return fail("stop: expected a boolean");
    return Report{TRY(unsigned_whole(*offset, "offset")), stop->get<bool>()};
}

Result<Call> read_call(std::string_view data) {
    const json value = TRY(json_io::parse_strict(data));
    if (!value.is_object()) return fail("expected an object");
    Call call;
    call.id = TRY(required_string(value, "id"));
    if (!is_gateway_id(call.id)) return fail("id: not a usable id");
    call.command = TRY(required_string(value, "command"));
    if (const json* input = member(value, "input")) call.input_json = json_io::write_compact(*input);
    if (const json* limit = member(value, "timeoutSeconds"); limit && !limit->is_null())
        call.timeout_seconds = TRY(unsigned_whole(*limit, "timeoutSeconds"));
    return call;
}

std::uint64_t call_time_limit(std::optional<std::uint64_t> asked) {
    if (!asked || *asked == 0) return 10;
    return std::min<std::uint64_t>(*asked, 120);
}

}  // namespace tulv::agent
