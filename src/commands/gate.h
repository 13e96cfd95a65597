// The invoke gate: the first decision on every command a page invokes, made
// from two process-wide facts alone. While an update installs, only the
// commands on the update list pass, whoever is signed in; before sign-in only
// those on the sign-in list; once signed in, every name passes (an unknown
// one then ends at the router). The lists are columns of the command table;
// names compare whole, byte for byte. A refused invocation is answered at once
// with one fixed text and never reaches a command; nothing is logged.
//
// Main thread (the shell's invoke handler); no lock, no state of its own.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "commands/call.h"
#include "commands/spec.h"

namespace tulv::commands {

inline constexpr std::string_view kUpdatingRefusal = "正在更新 Tulv，请稍候。";
inline constexpr std::string_view kSignInRefusal = "请先登录后再使用 Tulv。";

// Nothing when the command may pass, else the refusal text. Reads
// `update_installing` once and asks `is_signed_in` only when no update
// installs. No facts: no update installs, and nobody is signed in.
std::optional<std::string_view> gate_refusal(std::span<const CommandSpec> table, std::string_view command,
                                             const GateFacts* facts);

}  // namespace tulv::commands
