// The device heartbeat: tells the account service this device's name,
// platform, version, local IPv4 addresses and the drop server's port and
// fingerprint — once at start, then 300 s after a success, 30 s after a
// failure, and within about 5 s of a change of the local addresses after a
// success. A run of identical failures is logged once.
//
// The loop is written against injected time, sleep, beat and address reader
// (`BeatSteps`) so that its schedule can be followed on a fake clock; the
// program's steps are `spawn_device_beat`'s (lan_app.h). One task; nothing
// shared but what the steps reach.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/async.h"
#include "base/result.h"
#include "drops/drops.h"

namespace tulv::drops {

inline constexpr std::string_view kServerNotUp = "本机的互传小服务没有开起来。";
inline constexpr auto kBeatAfterSuccess = std::chrono::seconds(300);
inline constexpr auto kBeatAfterFailure = std::chrono::seconds(30);
inline constexpr auto kBeatWake = std::chrono::seconds(5);
inline constexpr auto kServingWait = std::chrono::seconds(10);
inline constexpr std::size_t kMaxAddresses = 8;

// IPv4 addresses without loopback, link-local and 0.0.0.0, in numeric
// order, each once, the first 8, dotted.
std::vector<std::string> filter_addresses(std::vector<std::array<std::uint8_t, 4>> raw);

// The addresses of the interfaces that are up (getifaddrs), filtered; empty
// when the system cannot list them.
std::vector<std::string> lan_addresses();

// The computer's host name; "" when it cannot be read.
std::string host_name();

// The six members, keys in byte order.
nlohmann::json heartbeat_body(const std::vector<std::string>& addresses, const LanServerInfo& serving,
                              const std::string& name, const std::string& version);

// What the loop does at each step: the program's beats, addresses, clock and
// log (lan_app.cpp), or a test's script on a fake clock.
class BeatSteps {
public:
    virtual ~BeatSteps() = default;

    // One beat: the address list it sent, or its failure text.
    virtual Task<Result<std::vector<std::string>>> beat() = 0;
    virtual std::vector<std::string> addresses() = 0;
    virtual Clock::time_point now() = 0;
    virtual Task<void> sleep(Clock::duration duration) = 0;
    virtual void log_failure(const std::string& failure) = 0;
    // Checked before every beat; the program's loop runs until the process ends.
    virtual bool running() = 0;
};

// `steps` outlives the task.
Task<void> device_beat_loop(BeatSteps& steps);

}  // namespace tulv::drops
