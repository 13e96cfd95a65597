#include "log/operation.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_helpers.h"
#include "log/logger.h"

namespace tulv::log {
namespace {

using nlohmann::json;

class OperationLogTest : public ::testing::Test {
protected:
    Logger logger() const { return Logger(m_dir.path(), "session"); }
    std::vector<json> events() const {
        std::vector<json> out;
        flush_log();
        for (const auto& l : tulv::testing::read_lines(m_dir.path() / "generation.jsonl")) out.push_back(json::parse(l));
        return out;
    }
    static std::vector<std::string> names(const std::vector<json>& events) {
        std::vector<std::string> out;
        for (const auto& e : events) {
            std::string name = e["event"];
            if (e["data"]["detail"].contains("stage")) name += ":" + e["data"]["detail"]["stage"].get<std::string>();
            out.push_back(name);
        }
        return out;
    }
    tulv::testing::TempDir m_dir;
};

TEST_F(OperationLogTest, SumsRepeatedStagesAndSummarisesOnce) {
    {
        auto op = start_operation(logger(), LogModule::generation, "req-7", "generation_to_ready");
        op->enter_stage("A");
        op->enter_stage("A");  // already current: nothing written
        op->enter_stage("B");
        op->enter_stage("A");
        op->set_detail(json{{"jobId", "j"}});
        op->finish_operation("success", std::nullopt);
        op->finish_operation("error", "late");
    }  // released after finishing: nothing more
    const auto got = events();
    EXPECT_EQ(names(got), (std::vector<std::string>{"operation_started", "stage_started:A", "stage_finished:A",
                                                    "stage_started:B", "stage_finished:B", "stage_started:A",
                                                    "stage_finished:A", "operation_summary"}));
    const json& summary = got.back();
    EXPECT_EQ(summary["level"], "info");
    EXPECT_EQ(summary["requestId"], "req-7");
    EXPECT_EQ(summary["data"]["lastStage"], "A");
    EXPECT_EQ(summary["data"]["partial"], false);
    EXPECT_EQ(summary["data"]["error"], nullptr);
    EXPECT_EQ(summary["data"]["detail"], (json{{"jobId", "j"}}));
    EXPECT_EQ(summary["data"]["stagesMs"].size(), 2u);
    const double a_total = summary["data"]["stagesMs"]["A"];
    EXPECT_DOUBLE_EQ(a_total, got[2]["data"]["detail"]["durationMs"].get<double>() +
                                  got[6]["data"]["detail"]["durationMs"].get<double>());
}

TEST_F(OperationLogTest, LevelFollowsTheStatus) {
    struct Case { std::string status; std::string level; };
    const Case cases[] = {{"success", "info"}, {"cancelled", "warn"}, {"discarded", "warn"},
                          {"timeout", "error"}, {"error", "error"}};
    for (const auto& c : cases) {
        std::filesystem::remove(m_dir.path() / "generation.jsonl");
        start_operation(logger(), LogModule::generation, "r", "op")->finish_operation(c.status, "e");
        const json summary = events().back();
        EXPECT_EQ(summary["level"], c.level) << c.status;
        EXPECT_EQ(summary["data"]["partial"], c.status != "success");
        EXPECT_EQ(summary["data"]["stagesMs"], json::object());
        EXPECT_EQ(summary["data"]["lastStage"], nullptr);
    }
}

TEST_F(OperationLogTest, DroppingAnUnfinishedOperationLogsItAsCancelled) {
    {
        auto op = start_operation(logger(), LogModule::generation, "r", "generation_to_ready");
        op->enter_stage("prepareMs");
    }
    const auto got = events();
    EXPECT_EQ(names(got), (std::vector<std::string>{"operation_started", "stage_started:prepareMs",
                                                    "stage_finished:prepareMs", "operation_summary"}));
    EXPECT_EQ(got.back()["level"], "warn");
    EXPECT_EQ(got.back()["data"]["status"], "cancelled");
    EXPECT_EQ(got.back()["data"]["lastStage"], "prepareMs");
    EXPECT_EQ(got.back()["data"]["error"], std::string(kDroppedOperation));
    EXPECT_EQ(std::string(kDroppedOperation).size(), 97u);
}

}  // namespace
}  // namespace tulv::log
