// Friend deliveries inside the program: the `FriendHost` built from the
// application (service calls, the transfer client, the sender's name, the
// log and the character's announcing turn).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "friends/delivery.h"

namespace tulv::friends {

struct Context;

inline constexpr std::string_view kCharacterAway = "人物不在桌面上，这次不开口。";
inline constexpr std::string_view kCharacterBusy = "角色正忙，这次不开口。";
inline constexpr std::string_view kCompanionUnreadable = "无法读取陪伴状态。";

std::shared_ptr<FriendHost> app_friend_host(Context& ctx);

// Lands or discards the inbox copy of a delivery whose status changed, as a
// task of its own; `held_device` is the device the service says holds it.
void spawn_friend_file_landing(Context& ctx, std::string id, std::string status, std::string from,
                               std::optional<std::string> held_device);

// The sweep of `work/inbox`, as a task of its own (once per LAN server start).
void spawn_inbox_sync(Context& ctx);

// What the LAN server's start sets going here: the inbox sweep.
std::shared_ptr<drops::LanServerListener> inbox_sync_on_lan_start(Context& ctx);

// The character's turn after a delivered send: the said text goes to the
// conversation as the player's message; without one the character speaks on
// its own when it is on the desktop and free. The skip reason otherwise.
std::optional<std::string> announce_delivery(Context& ctx, const Announce& delivered);

}  // namespace tulv::friends
