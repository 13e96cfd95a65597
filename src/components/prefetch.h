// Once per run, the start-up tidies the components root of what interrupted
// installs left behind, then, as soon as a player is signed in, brings the
// voice component up to the manifest's version, so that voice input finds it
// ready. Nobody waits for the task; a failure goes to the log only.
//
// Installs wait for the clean-up (the gate in components.h): it removes every
// name of the kinds an install makes, and an install that began before it
// could lose its own files otherwise.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "base/async.h"

namespace tulv::components {
struct Context;
}

namespace tulv::components {

inline constexpr auto kSignInPoll = std::chrono::seconds(3);

// A name that ends with ".pending" or holds ".staging." or ".old." anywhere
// (case-sensitive): what an unfinished install leaves in the root.
bool is_leftover_name(std::string_view name);

// Removes the leftovers among the root's direct entries (folders with their
// contents); a root that cannot be listed and a removal that fails are
// passed over in silence. Blocking.
void clean_component_leftovers(const std::filesystem::path& data_dir);

// The task: the clean-up, the wait for a signed-in player (a check every 3 s,
// without end), then one refreshing install of `voice`.
Task<void> prefetch_components(Context& ctx);

// Closes the install gate until the clean-up ran, then starts the task.
void spawn_component_prefetch(Context& ctx);

}  // namespace tulv::components
