// The two optional runtime components the program installs for itself, their
// folders under the player folder and the files that make a folder complete.
// The voice runtime is fetched at start-up once a player is signed in; the
// agent runtime when something first needs it (install.h). Pure or reading
// the file system only; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "base/record.h"

namespace tulv::components {

enum class ComponentKind : std::uint8_t { voice, vuravirode };
BOOST_DESCRIBE_ENUM(ComponentKind, voice, vuravirode)

inline constexpr std::array<ComponentKind, 2> kComponentKinds = {ComponentKind::voice, ComponentKind::vuravirode};

// The kind's JSON form and folder name: "voice" or "vuravirode".
std::string_view kind_name(ComponentKind kind);
std::optional<ComponentKind> kind_named(std::string_view name);

// The files, relative to the component folder, that must each be a regular
// file for the folder to count as complete (this platform's table: the agent
// runtime brings `node`, not `node.exe`).
std::span<const std::string_view> required_files(ComponentKind kind);

inline constexpr std::string_view kComponentsFolder = "work/app/components";

// `work/app/components` under the player folder.
std::filesystem::path components_root(const std::filesystem::path& data_dir);
// The kind's folder under the components root.
std::filesystem::path component_dir(const std::filesystem::path& data_dir, ComponentKind kind);
// True when every required file of the kind is a regular file under the
// folder; a folder, a missing entry or one that cannot be queried is missing.
bool component_content_complete(const std::filesystem::path& folder, ComponentKind kind);

}  // namespace tulv::components
