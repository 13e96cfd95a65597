// The real program under a flood of idle local connections to its media
// server, as any local program can open them: her clip is still fetched
// through the server, a chat line still gets her answer, log lines are still
// written, and the server itself closes the flood's connections. The program
// starts with the usual soft limit of 1,024 descriptors, which it raises.
// Its logs never hold the media server's token.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "os/descriptors.h"
#include "shell/media_server.h"
#include "support/dev_service_conversation.h"
#include "support/idle_connections.h"
#include "support/pet_stage.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::size_t kFlood = 2000;
// The soft limit a desktop session usually starts programs with.
constexpr rlim_t kUsualSoftLimit = 1024;

struct FloodStage : PetStage {
    std::optional<PageInspector> inspector;
};

// Made at the first case, ended at the process's exit.
FloodStage& flood_stage() {
    static FloodStage s;
    static const bool started = s.start([] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < kFlood + 2 * os::kReservedDescriptors)
            return std::string("the hard descriptor limit is below the flood's needs");
        // The program inherits it and must raise it itself.
        limit.rlim_cur = kUsualSoftLimit;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("cannot lower the soft descriptor limit");
        return inspect_without_sound(s.inspector);
    });
    (void)started;
    // The flood's own ends need descriptors of this process.
    (void)os::raise_descriptor_limit();
    return s;
}

json in_pet(std::string_view expression) {
    auto value = flood_stage().inspector->evaluate("pet", expression, 30s);
    return value ? *value : json{{"inspector failed", value.error()}};
}

// The soft descriptor limit of a process, from /proc.
std::string soft_descriptor_limit(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);)
        if (line.starts_with("Max open files")) {
            std::istringstream fields(line.substr(std::string_view("Max open files").size()));
            std::string soft;
            fields >> soft;
            return soft;
        }
    return "";
}

// Every log line of the run that holds `text`.
std::vector<std::string> lines_holding(const PetProgram& program, std::string_view text) {
    std::vector<std::string> out;
    for (const auto module : PetProgram::log_modules())
        for (const auto& line : program.logged(module))
            if (auto dumped = line.dump(); dumped.find(text) != std::string::npos) out.push_back(std::move(dumped));
    return out;
}

TEST(MediaFloodReal, HerMediaChatAndLogOutlastAFloodOfIdleConnections) {
    auto& s = flood_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    s.shown_pet();
    ASSERT_TRUE(s.program->wait_logged("player", "playback_advancing", 60s)) << s.program->events();
    rlimit ours{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &ours), 0);
    EXPECT_EQ(soft_descriptor_limit(s.program->pid()), ours.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(ours.rlim_max))
        << "the program kept the soft limit it started with";

    const json media = in_pet("[window.__TULV__.mediaOrigin, window.__TULV__.mediaToken]");
    ASSERT_TRUE(media.is_array() && media.size() == 2) << media.dump();
    const auto origin = media[0].get<std::string>(), token = media[1].get<std::string>();
    const auto port = static_cast<std::uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1)));
    // The page logged the address of her clip, without the token.
    const auto requested = s.program->logged("player", "source_requested");
    ASSERT_FALSE(requested.empty()) << s.program->events();
    std::string source = requested.back()["data"]["detail"].value("source", "");
    const std::string hidden = "/[已隐藏]/";
    const auto mark = source.find(hidden);
    ASSERT_NE(mark, std::string::npos) << source;
    source.replace(mark, hidden.size(), "/" + token + "/");

    // Her line is on its way when the flood comes.
    const std::string line = "你还在吗";
    const auto answered = [&] {
        for (const auto& routed : s.program->logged("conversation", "reply_routed"))
            if (routed["data"].value("text", "") == dev_plain_reply(line)) return true;
        return false;
    };
    const auto turns = s.program->conversation().turns().size();
    const auto asked = s.inspector->evaluate("pet", invoke_script("send_message", {{"text", line}}), 10s);
    ASSERT_TRUE(asked.has_value()) << asked.error();
    IdleConnections flood(port, kFlood);
    ASSERT_EQ(flood.opened(), kFlood);
    // The page's new connection gets room while strangers hold theirs.
    const json fetched = in_pet("fetch('" + source + "').then(async (r) => [r.status, (await r.arrayBuffer()).byteLength])");
    ASSERT_TRUE(fetched.is_array()) << fetched.dump();
    EXPECT_TRUE(fetched[0] == 200 || fetched[0] == 206) << fetched.dump();
    EXPECT_GT(fetched[1].get<long>(), 0);
    // All but the newest strangers made room long before the idle limit of
    // 30 s a connection had before; the rest go at their first deadline.
    const auto pushed_out = kFlood - shell::kMediaMaxConnections;
    EXPECT_GE(flood.wait_closed(20s, pushed_out), pushed_out) << "strangers kept their connections at the cap";
    EXPECT_EQ(flood.wait_closed(20s), kFlood) << "the server left the flood's connections open";

    EXPECT_TRUE(wait_until([&] { return s.program->conversation().turns().size() > turns; }, 60s))
        << "the line never reached the service; events: " << s.program->events();
    // The core received her answer (over a new connection of its own) and
    // handed it to the page.
    EXPECT_TRUE(wait_until(answered, 60s))
        << "her answer never arrived; events: " << s.program->events();
    EXPECT_TRUE(s.program->wait_logged("app", "media_connections_crowded", 10s)) << s.program->events();
    // She keeps playing after the flood.
    const auto reports = s.program->logged("player", "playback_quality").size();
    EXPECT_TRUE(wait_until([&] { return s.program->logged("player", "playback_quality").size() >= reports + 1; }, 20s));
    const auto quality = s.program->logged("player", "playback_quality");
    ASSERT_FALSE(quality.empty());
    EXPECT_GT(quality.back()["data"]["detail"].value("drawnFrames", 0), 0) << quality.back().dump();

    EXPECT_EQ(lines_holding(*s.program, token), std::vector<std::string>{}) << "the media token stands in the logs";
}

}  // namespace
}  // namespace tulv::testing
