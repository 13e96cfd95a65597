// The real program's reports on itself through its log upload: a pending
// file of 2,500 records that a killed run left is delivered whole after the
// next start; the first frame a start-up window drew is logged with the
// display facts and reaches the service; a fault that escapes a task reaches
// the service as a `panic` record within 2 s.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "base/identity.h"
#include "diagnostics/log_upload.h"
#include "support/dev_service_diagnostics.h"
#include "support/pet_stage.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(LogUploadReal, APendingFileLeftByAKilledRunIsDeliveredWholeAfterTheNextStart) {
    PetStage stage;
    std::optional<DevLogIntake> intake;
    const bool started = stage.start([&] {
        intake = add_diagnostics_endpoints(stage.program->service());
        std::string text;
        for (int i = 0; i < 2'500; ++i)
            text += json{{"category", "app"}, {"event", "e"}, {"fields", {{"i", i}}}, {"level", "warning"},
                         {"msg", ""}, {"time", "2026-01-01T00:00:00.000Z"}}
                        .dump() +
                    "\n";
        write_file(diagnostics::log_upload::pending_logs_path(stage.program->data_root()), text);
        return std::string();
    });
    if (!started) GTEST_SKIP() << stage.failure;

    // Besides the file's records the program sends its own warnings.
    auto file_ids = [](const std::vector<json>& entries) {
        std::set<int> ids;
        for (const auto& entry : entries)
            if (entry.contains("fields") && entry["fields"].contains("i") && entry["fields"]["i"].is_number_integer())
                ids.insert(entry["fields"]["i"].get<int>());
        return ids;
    };
    const auto ids = file_ids(intake->wait_until([&](const std::vector<json>& e) { return file_ids(e).size() >= 2'500; }, 120s));
    EXPECT_EQ(ids.size(), 2'500u);
    EXPECT_EQ(ids.empty() ? -1 : *ids.rbegin(), 2'499);
}

// The text the program's companion start throws in a task of its own (a
// debug build's test setting).
constexpr std::string_view kThrown = "a fault escaped the task";

struct ReportStage : PetStage {
    std::optional<DevLogIntake> intake;
};

// A fresh home, so the sign-in window draws the first frame; made at the
// first case that needs it, ended with the cases. Only this program throws.
ReportStage& report_stage() {
    static ReportStage s;
    static const bool started = [] {
        const bool ok = s.start([] {
            s.intake = add_diagnostics_endpoints(s.program->service());
            ::setenv("TULV_TEST_TASK_THROW", std::string(kThrown).c_str(), 1);
            return std::string();
        });
        ::unsetenv("TULV_TEST_TASK_THROW");
        return ok;
    }();
    (void)started;
    return s;
}

// The first `event` the service accepted, and its index; none when absent.
std::optional<std::size_t> first_entry(const std::vector<json>& entries, std::string_view event) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].value("event", "") == event) return i;
    return std::nullopt;
}

TEST(LogUploadReal, TheFirstFrameOfTheSignInWindowIsLoggedWithTheDisplayFactsAndUploaded) {
    auto& s = report_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    auto& program = *s.program;
    ASSERT_TRUE(program.wait_logged("app", "launch.first_frame", 60s)) << program.events();
    const auto lines = program.logged("app", "launch.first_frame");
    ASSERT_EQ(lines.size(), 1u) << "the launch is reported once per process";
    EXPECT_EQ(lines[0].value("level", ""), "info");
    const json data = lines[0].value("data", json::object());

    // The private display: one 1920 × 1080 screen at scale 1 whose refresh
    // rate the X server leaves unknown, nothing in front full screen.
    const std::pair<std::string, json> facts[] = {
        {"window", "login"},    {"displayCount", 1},         {"scaleFactor", 1.0},
        {"refreshHz", 0},       {"gpu", ""},                 {"lowPowerMode", false},
        {"thermalState", "unknown"}, {"frontmostFullscreen", false},
    };
    for (const auto& [key, want] : facts) EXPECT_EQ(data.value(key, json()), want) << key << " in " << data.dump();
    EXPECT_EQ(data.size(), std::size(facts) + 1) << data.dump();
    const json duration = data.value("durationMs", json());
    ASSERT_TRUE(duration.is_number()) << data.dump();
    EXPECT_GT(duration.get<double>(), 0.0);
    EXPECT_LE(duration.get<double>(), 60'000.0);

    // On the upload allow-list: the same facts reach the service.
    const auto entries = s.intake->wait_until(
        [](const std::vector<json>& e) { return first_entry(e, "launch.first_frame").has_value(); }, 120s);
    const auto at = first_entry(entries, "launch.first_frame");
    ASSERT_TRUE(at) << entries.size() << " entries, none of the launch";
    json fields = data;
    fields.erase("durationMs");
    EXPECT_EQ(entries[*at].value("fields", json()), fields);
}

TEST(LogUploadReal, AFaultThatEscapesATaskReachesTheServiceAsAPanicWithinTwoSeconds) {
    auto& s = report_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    auto& program = *s.program;
    const auto entries = s.intake->wait_until(
        [](const std::vector<json>& e) { return first_entry(e, "panic").has_value(); }, 60s);
    const auto at = first_entry(entries, "panic");
    ASSERT_TRUE(at) << program.events();
    const auto arrived = s.intake->arrived_at(*at);
    ASSERT_TRUE(arrived);

    const json& entry = entries[*at];
    EXPECT_EQ(entry.value("level", ""), "error");
    EXPECT_EQ(entry.value("category", ""), "app");
    EXPECT_EQ(entry.value("msg", ""), kThrown);
    const json fields = entry.value("fields", json::object());
    EXPECT_EQ(fields.value("message", ""), kThrown);
    EXPECT_EQ(fields.value("version", ""), identity::kAppVersion);
    // A worker of the runtime, named by its role; the place the fault was
    // thrown from, from the source root (not the build machine's folders).
    EXPECT_TRUE(std::regex_match(fields.value("thread", ""), std::regex("task-worker-[0-9]+"))) << fields.dump();
    EXPECT_TRUE(std::regex_match(fields.value("location", ""), std::regex(R"(src/app/start_job\.cpp:[0-9]+)")))
        << fields.dump();

    // Measured from the moment the fault was written to the log: the log's
    // own thread may write it after the upload has already arrived.
    ASSERT_TRUE(program.wait_logged("app", "panic", 30s)) << program.events();
    const auto lines = program.logged("app", "panic");
    ASSERT_EQ(lines.size(), 1u) << program.events();
    EXPECT_EQ(lines[0]["data"], fields);
    EXPECT_LE(*arrived - log_time(lines[0]), 2s);
}

}  // namespace
}  // namespace tulv::testing
