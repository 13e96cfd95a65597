// The pet's card opens what a task run handed over: fetched from the
// development service over real sockets, kept privately, opened with the
// desktop's default handler (the fake shell records the launch).
#include "game/run_delivery.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/ids.h"
#include "log/logger.h"
#include "support/recorded_analytics.h"
#include "support/tasks_app.h"

namespace tulv::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kDeliveryCharacter = "0190a5b2c3d47abca123456789abcdef";

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

struct RunDelivery : SignedInWithTasks {
    app::Parts make_parts() override { return analytics.parts(); }
    void SetUp() override {
        SignedInWithTasks::SetUp();
        analytics.clear();
    }
    std::size_t deliveries_asked() const {
        const auto all = service->requests();
        return std::ranges::count_if(all, [](const DevRequest& r) { return r.path.ends_with("/delivery"); });
    }
    std::vector<std::string> opened() {
        std::lock_guard lock(program->shell.record_mutex);
        std::vector<std::string> out;
        for (const auto& call : program->shell.calls)
            if (call.starts_with("open_file ")) out.push_back(call.substr(10));
        return out;
    }
    std::vector<std::string> logged() const {
        log::flush_log();
        std::vector<std::string> out;
        for (const auto& line : read_lines(root.path() / "work/logs/player.jsonl"))
            if (line.find("delivery_opened") != std::string::npos) out.push_back(line);
        return out;
    }
    fs::path stored(std::string_view run) const { return game::run_delivery::delivery_file(root.path(), run); }

    RecordedAnalytics analytics;
};

TEST_F(RunDelivery, OpensTheStoredPageInTheDefaultBrowser) {
    const std::string run = new_uuid_v7_hex();
    tasks->add_task(std::string(kDevLoneAccount), std::string(kDeliveryCharacter), {.title = "感谢信", .group = "done", .run = run});
    EXPECT_EQ(program->invoke("pet", "open_delivery", {{"run", run}}), "ok null");
    const auto file = stored(run);
    EXPECT_NE(read_text(file).find("<h1>感谢信</h1>"), std::string::npos);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(file.parent_path()), 0700u);
    EXPECT_EQ(opened(), std::vector<std::string>{file.string()});
    const auto lines = logged();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(json::parse(lines[0])["data"], json({{"run", run}}));
    EXPECT_EQ(analytics.events(), std::vector<std::string>{R"(delivery_opened {"run":")" + run + R"("})"});
}

TEST_F(RunDelivery, RefusesBeforeAskingAndReportsWhatTheServiceGave) {
    const std::string run = new_uuid_v7_hex();
    const std::string path = "/api/workspace/runs/" + run + "/delivery";
    const std::string limit_bytes(game::run_delivery::kDeliveryLimit, 'a');
    struct Case {
        std::string name;
        std::string window;
        std::string run;
        std::optional<DevReply> reply;  // none: nothing is asked
        std::string answer;
        bool kept;
    };
    const Case cases[] = {
        {"from the game window", "game", run, std::nullopt, "error 请在人物窗口点小卡。", false},
        {"upper case", "pet", "0190A5B2C3D47ABCA123456789ABCDEF", std::nullopt, "error 运行 Id 无效。", false},
        {"hyphens", "pet", "0190a5b2-c3d4-7abc-a123-456789abcdef", std::nullopt, "error 运行 Id 无效。", false},
        {"unknown run", "pet", run, DevReply::error(404, "unknown_run"), "error 没取到她交出来的东西（HTTP 404）。",
         false},
        {"one byte over", "pet", run, DevReply::text(200, limit_bytes + "a", "text/html"),
         "error 账号服务响应超过限制。", false},
        {"exactly the limit", "pet", run, DevReply::text(200, limit_bytes, "text/html"), "ok null", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->clear_requests();
        if (c.reply) service->script("GET", path, *c.reply);
        EXPECT_EQ(program->invoke(c.window, "open_delivery", {{"run", c.run}}), c.answer);
        EXPECT_EQ(deliveries_asked(), c.reply ? 1u : 0u);
        EXPECT_EQ(fs::exists(stored(run)), c.kept);
        EXPECT_EQ(opened().size(), c.kept ? 1u : 0u);
        // Only what was opened counts.
        EXPECT_EQ(analytics.events().size(), c.kept ? 1u : 0u);
    }
    EXPECT_EQ(fs::file_size(stored(run)), game::run_delivery::kDeliveryLimit);
}

TEST_F(RunDelivery, ABrowserThatCannotStartIsReported) {
    const std::string run = new_uuid_v7_hex();
    tasks->add_task(std::string(kDevLoneAccount), std::string(kDeliveryCharacter), {.title = "信", .run = run});
    program->shell.fail_next("open_file", "no handler for text/html");
    EXPECT_EQ(program->invoke("pet", "open_delivery", {{"run", run}}), "error 无法打开系统默认浏览器。");
    EXPECT_TRUE(logged().empty());
    EXPECT_TRUE(analytics.events().empty());
}

}  // namespace
}  // namespace tulv::testing
