// The game progress in the real program, against an answer that once took it
// down: a proxy added a member 100,000 arrays deep (200 kB, under the answer
// limit) to the companion state that the pet asks for right after sign-in,
// and the program died on the stack where the value was written out. The
// development character on a desktop of her own (pet_stage.h), signed in
// through the login window, the service's companion endpoints behind the
// account of the session.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "support/dev_service_account.h"
#include "support/dev_service_characters.h"
#include "support/dev_service_companion.h"
#include "support/pet_program.h"
#include "support/pet_stage.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(GameProgressReal, ADeeplyNestedStateIsRefusedAndSheKeepsRunning) {
    const std::string state_path = "/api/companion/" + std::string(kDevRain) + "/state";
    const std::string events_path = "/api/companion/" + std::string(kDevRain) + "/events";
    PetStage s;
    const bool started = s.start([&] {
        auto& service = s.program->service();
        DevCompanionOptions companion;
        companion.account_of = [accounts = s.program->accounts()](std::string_view token) {
            return accounts.account_of_token(token);
        };
        add_companion_endpoints(service, std::move(companion));
        // The state as the service gives it, which passes every check of
        // the snapshot; the first answer carries the proxy's member, the
        // next attempt's is the plain one. Written as text: the test's own
        // writer would recurse as deep as the program's did.
        auto answered = std::make_shared<std::atomic<int>>(0);
        service.route("GET", state_path, [&service, accounts = s.program->accounts(), answered](const DevRequest& request) {
            const json state{{"characterId", kDevRain},
                             {"accountId", accounts.account_of_token(request.token.value_or(""))},
                             {"serverNow", std::max<std::int64_t>(service.service_time(), 0)},
                             {"assetsRevision", 1},
                             {"companion", {{"version", 1}, {"rules", {{"poseSeconds", 20}}}, {"intimacy", {{"level", 1}}}}}};
            std::string text = state.dump();
            if (answered->fetch_add(1) == 0)
                text.insert(1, R"("deep":)" + std::string(100'000, '[') + std::string(100'000, ']') + ",");
            return DevReply::text(200, std::move(text), "application/json");
        });
        return std::string();
    });
    ASSERT_TRUE(started) << s.failure;
    PetProgram& program = *s.program;

    // Refused with the reader's own text and reported.
    ASSERT_TRUE(program.wait_logged("app", "game_connection_failed", 120s)) << program.events();
    const auto failures = program.logged("app", "game_connection_failed");
    EXPECT_EQ(failures.front()["data"]["error"], "游戏服务响应格式错误。");

    // Still running, and working: the task's next attempt takes the real
    // state and opens the event stream.
    ASSERT_TRUE(wait_until([&] { return program.service().count("GET", events_path) > 0; }, 60s)) << program.events();
    EXPECT_GE(program.service().count("GET", state_path), 2u);
    EXPECT_EQ(::kill(program.pid(), 0), 0);
    EXPECT_EQ(program.stop(), 0);
}

}  // namespace
}  // namespace tulv::testing
