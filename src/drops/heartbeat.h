// The device heartbeat: tells the account service this device's name,
// platform, version, local IPv4 addresses and the drop server's port and
// fingerprint — once at start, then 300 s after a success, 30 s after a
// failure, and within about 5 s of a change of the local addresses after a
// success. A run of identical failures is logged once.
//
// The loop is written against injected time, sleep, beat and address reader
// so that its schedule can be followed on a fake clock; the program's wiring
// is `spawn_device_beat` (lan_app.h). One task; nothing shared but what the
// injected functions reach.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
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

struct BeatLoop {
    // One beat: the address list it sent, or its failure text.
    std::function<Task<Result<std::vector<std::string>>>()> beat;
    std::function<std::vector<std::string>()> addresses;
    std::function<Clock::time_point()> now;
    std::function<Task<void>(Clock::duration)> sleep;
    std::function<void(const std::string& failure)> log_failure;
    // Checked before every beat; the program's loop runs until the process ends.
    std::function<bool()> running = [] { return true; };
};

Task<void> device_beat_loop(BeatLoop loop);

}  // namespace tulv::drops
