// The real program's log upload: a pending file of 2,500 records that a
// killed run left is delivered whole after the next start.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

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

}  // namespace
}  // namespace tulv::testing
