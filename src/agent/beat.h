// The beat: the one long-running task through which the gateway learns what
// this computer offers and hands it runs. It starts by removing what earlier
// built-in agent runs left and detecting the agents, then every 30 s, or at
// once when woken, it reports the offered agents, plug-ins and call kinds and
// the run in progress; a reply may assign a run, which starts as a task of
// its own. When the player withdraws every agent, one leave notice goes out
// instead. A failure that repeats is logged once. Runs on the shared
// runtime; nothing ends it but the program's end.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent/computer.h"

namespace tulv::agent {

inline constexpr std::string_view kRunsFolder = "work/app/vuravirode/runs";

// The beat request body, keys in byte order.
nlohmann::json beat_body(const std::vector<Detected>& detected, const std::vector<std::string>& offered,
                         const std::vector<nlohmann::json>& plugins, const std::string& device,
                         const std::optional<std::string>& running);

// Detects the agents, stores the result and logs it.
Task<std::vector<Detected>> detect_computer_agents(HostPtr host);

Task<void> computer_beat(HostPtr host);

}  // namespace tulv::agent
