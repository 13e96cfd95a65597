#include "agent/records.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace tulv::agent {
namespace {

using nlohmann::json;

// The run of a reply text, or "error" when the reply is unreadable.
std::string beat_of(std::string_view text) {
    const auto value = json_io::parse_strict(text);
    if (!value) return "unparsed";
    const auto beat = read_beat(*value);
    if (!beat) return "error";
    if (!*beat) return "none";
    const auto& run = **beat;
    return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", run.id, run.attempt, run.title, run.folder.value_or("-"), run.prompt,
                       run.resume.value_or("-"), run.agent, run.token.value_or("-"));
}

TEST(BeatReader, ReadsRunsAndRefusesWhatItCannotUse) {
    struct Case {
        std::string_view reply;
        std::string want;
    };
    const std::string id_128(128, 'a');
    const std::string id_129(129, 'a');
    const std::string long_ok = R"({"run":{"id":")" + id_128 + R"(","attempt":1,"prompt":"p","agent":"shell"}})";
    const std::string long_bad = R"({"run":{"id":")" + id_129 + R"(","attempt":1,"prompt":"p","agent":"shell"}})";
    const Case cases[] = {
        {R"({})", "none"},
        {R"({"run":null,"other":1})", "none"},
        {R"({"run":{"id":"r-1","attempt":2,"title":"T","folder":"/w","prompt":"ls","resume":"s","agent":"codex","token":"k"}})",
         "r-1|2|T|/w|ls|s|codex|k"},
        {R"({"run":{"id":"r_1","attempt":-3,"prompt":"ls","agent":"shell"}})", "r_1|-3||-|ls|-|shell|-"},
        {R"({"run":{"id":"r","attempt":1,"folder":"","resume":"","token":"","prompt":"p","agent":"shell"}})",
         "r|1||-|p|-|shell|-"},
        {R"({"run":{"id":"r","attempt":1,"folder":null,"resume":null,"token":null,"prompt":"p","agent":"shell"}})",
         "r|1||-|p|-|shell|-"},
        {R"({"run":["r",5,"T",null,"p",null,"claude",null]})", "r|5|T|-|p|-|claude|-"},
        {R"([{"id":"r","attempt":1,"prompt":"p","agent":"shell"}])", "r|1||-|p|-|shell|-"},
        {R"({"run":{"id":"r","attempt":9223372036854775807,"prompt":"p","agent":"shell"}})",
         "r|9223372036854775807||-|p|-|shell|-"},
        {long_ok, id_128 + "|1||-|p|-|shell|-"},
        // Unreadable: a fraction, out of range, missing or mistyped keys,
        // ids that could leave their URL path.
        {R"({"run":{"id":"r","attempt":1.0,"prompt":"p","agent":"shell"}})", "error"},
        {R"({"run":{"id":"r","attempt":9223372036854775808,"prompt":"p","agent":"shell"}})", "error"},
        {R"({"run":{"id":"r","attempt":"1","prompt":"p","agent":"shell"}})", "error"},
        {R"({"run":{"id":"r","attempt":1,"agent":"shell"}})", "error"},
        {R"({"run":{"attempt":1,"prompt":"p","agent":"shell"}})", "error"},
        {R"({"run":{"id":"r","prompt":"p","agent":"shell"}})", "error"},
        {R"({"run":{"id":"r","attempt":1,"prompt":"p"}})", "error"},
        {R"({"run":{"id":"r","attempt":1,"prompt":"p","agent":"shell","folder":3}})", "error"},
        {R"({"run":{"id":"../x","attempt":1,"prompt":"p","agent":"shell"}})", "error"},
        {R"({"run":{"id":"a b","attempt":1,"prompt":"p","agent":"shell"}})", "error"},
        {R"({"run":{"id":"","attempt":1,"prompt":"p","agent":"shell"}})", "error"},
        {long_bad, "error"},
        {R"({"run":"r"})", "error"},
        {R"(null)", "error"},
        {R"(3)", "error"},
        {R"([])", "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(beat_of(c.reply), c.want);
    }
}

TEST(ReportReader, ReadsOffsetAndStop) {
    struct Case {
        std::string_view reply;
        std::string want;
    };
    const Case cases[] = {
        {R"({"offset":12,"stop":false})", "12/0"},
        {R"({"offset":0,"stop":true,"more":[1]})", "0/1"},
        {R"([7,true])", "7/1"},
        {R"({"offset":18446744073709551615,"stop":false})", "18446744073709551615/0"},
        {R"({"offset":12})", "error"},
        {R"({"stop":true})", "error"},
        {R"({"offset":-1,"stop":false})", "error"},
        {R"({"offset":1.5,"stop":false})", "error"},
        {R"({"offset":1,"stop":"yes"})", "error"},
        {R"([7])", "error"},
        {R"("ok")", "error"},
        {R"(null)", "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const auto report = read_report(*json_io::parse_strict(c.reply));
        EXPECT_EQ(report ? fmt::format("{}/{}", report->offset, int(report->stop)) : "error", c.want);
    }
    // The request routine's reader refuses a key given twice before this one sees it.
    EXPECT_FALSE(json_io::parse_strict(R"({"offset":1,"offset":2,"stop":false})"));
}

TEST(CallReader, ReadsCallsAndRefusesTheRest) {
    struct Case {
        std::string_view data;
        std::string want;
    };
    const Case cases[] = {
        {R"({"id":"c1","command":"run","input":{"command":"ls"},"timeoutSeconds":5})", R"(c1|run|{"command":"ls"}|5)"},
        {R"({"id":"c1","command":"screenshot"})", "c1|screenshot|null|-"},
        {R"({"id":"c1","command":"x","timeoutSeconds":null,"other":true})", "c1|x|null|-"},
        {R"({"id":"c1","command":"run","timeoutSeconds":0})", "c1|run|null|0"},
        {R"({})", "error"},
        {R"({"id":"c1"})", "error"},
        {R"({"command":"run"})", "error"},
        {R"({"id":"c/1","command":"run"})", "error"},
        {R"({"id":"c1","command":"run","timeoutSeconds":-1})", "error"},
        {R"({"id":"c1","command":"run","timeoutSeconds":1.5})", "error"},
        {R"({"id":"c1","command":"run","timeoutSeconds":"5"})", "error"},
        {R"({"id":"c1","id":"c2","command":"run"})", "error"},
        {R"({"id":1,"command":"run"})", "error"},
        {R"(not json)", "error"},
        {R"(["c1","run"])", "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const auto call = read_call(c.data);
        EXPECT_EQ(call ? fmt::format("{}|{}|{}|{}", call->id, call->command, call->input_json,
                                     call->timeout_seconds ? std::to_string(*call->timeout_seconds) : "-")
                       : "error",
                  c.want);
    }
}

TEST(CallTimeLimit, TenByDefaultAtMostOneHundredTwenty) {
    struct Case {
        std::optional<std::uint64_t> asked;
        std::uint64_t want;
    };
    const Case cases[] = {{std::nullopt, 10}, {0, 10}, {1, 1}, {119, 119}, {120, 120}, {100000, 120}};
    for (const auto& c : cases) EXPECT_EQ(call_time_limit(c.asked), c.want);
}

}  // namespace
}  // namespace tulv::agent
