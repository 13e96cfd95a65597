#include "agent/records.h"

#include "base/ascii.h"
#include "base/record_json.h"

namespace tulv::agent {
namespace {

using nlohmann::json;

// The run as the gateway writes it; null, absent and the empty text all mean
// none for the optional texts.
struct AssignedRecord {
    std::string id;
    std::int64_t attempt = 0;
    std::optional<std::string> title;
    std::optional<std::string> folder;
    std::string prompt;
    std::optional<std::string> resume;
    std::string agent;
    std::optional<std::string> token;
};
BOOST_DESCRIBE_STRUCT(AssignedRecord, (), (id, attempt, title, folder, prompt, resume, agent, token))
constexpr record::Rules json_rules(const AssignedRecord*) { return {.array_form = true}; }

struct BeatRecord {
    std::optional<AssignedRecord> run;
};
BOOST_DESCRIBE_STRUCT(BeatRecord, (), (run))
constexpr record::Rules json_rules(const BeatRecord*) { return {.array_form = true}; }

// A call's input is the command's own arguments, passed through to it as
// they came: a free value.
struct CallRecord {
    std::string id;
    std::string command;
    json input;
    std::optional<std::uint64_t> timeout_seconds;
};
BOOST_DESCRIBE_STRUCT(CallRecord, (), (id, command, input, timeout_seconds))
constexpr record::Rules json_rules(const CallRecord*) {
    return {.naming = record::Naming::camel_case,
            .fields = {{{.member = "input", .absent = record::Absent::keeps_default}}}};
}

std::optional<std::string> unless_empty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(Report, (), (offset, stop))
constexpr record::Rules json_rules(const Report*) { return {.array_form = true}; }

bool is_gateway_id(std::string_view id) {
    if (id.empty() || id.size() > kGatewayIdLimit) return false;
    for (const char c : id)
        if (!ascii::is_alnum(c) && c != '_' && c != '-') return false;
    return true;
}

Result<std::optional<Assigned>> read_beat(const json& reply) {
    auto beat = TRY(record::read_value<BeatRecord>(reply, record::Integers::any_form));
    if (!beat.run) return std::optional<Assigned>{};
    auto& run = *beat.run;
    if (!is_gateway_id(run.id)) return fail("id: not a usable id");
    return std::optional<Assigned>(Assigned{std::move(run.id), run.attempt, std::move(run.title).value_or(""),
                                            unless_empty(std::move(run.folder)), std::move(run.prompt),
                                            unless_empty(std::move(run.resume)), std::move(run.agent),
                                            unless_empty(std::move(run.token))});
}

Result<Report> read_report(const json& reply) {
    return record::read_value<Report>(reply, record::Integers::any_form);
}

Result<Call> read_call(std::string_view data) {
    auto call = TRY(record::read_json<CallRecord>(data));
    if (!is_gateway_id(call.id)) return fail("id: not a usable id");
    return Call{std::move(call.id), std::move(call.command), json_io::write_compact(call.input), call.timeout_seconds};
}

std::uint64_t call_time_limit(std::optional<std::uint64_t> asked) {
    if (!asked || *asked == 0) return 10;
    return std::min<std::uint64_t>(*asked, 120);
}

}  // namespace tulv::agent
