// The vocabulary of the permission record: the four operating-system
// permissions the companion tracks, the states one can be in, the pair of
// both that lists and cards are made of, and their JSON forms. Pure; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "base/result.h"

namespace tulv::voice {

enum class PermissionKind : std::uint8_t { downloads, screen, microphone, notifications };
enum class PermissionState : std::uint8_t { granted, denied, notAsked, unknown };
BOOST_DESCRIBE_ENUM(PermissionKind, downloads, screen, microphone, notifications)
BOOST_DESCRIBE_ENUM(PermissionState, granted, denied, notAsked, unknown)

inline constexpr PermissionKind kPermissionKinds[] = {PermissionKind::downloads, PermissionKind::screen,
                                                      PermissionKind::microphone, PermissionKind::notifications};

struct Item {
    PermissionKind kind = PermissionKind::downloads;
    PermissionState state = PermissionState::unknown;
    bool operator==(const Item&) const = default;
};
BOOST_DESCRIBE_STRUCT(Item, (), (kind, state))

// A permission card as the pet window gets it: the state is the card's text.
struct Card {
    PermissionKind kind = PermissionKind::downloads;
    std::string state;
};
BOOST_DESCRIBE_STRUCT(Card, (), (kind, state))

std::string_view permission_kind_name(PermissionKind kind);
std::string_view permission_state_name(PermissionState state);

// The name compared byte for byte (no case folding, no trimming); the
// error names the value and lists the four names.
Result<PermissionKind> parse_permission_kind(std::string_view name);

// [{"kind":…,"state":…}, …] in list order.
std::string write_permission_items(std::span<const Item> items);
// {"kind": kind name, "state": card text}.
std::string write_permission_card(const Card& card);
// [{"kind":…,"state":…}, …] of the open cards, in list order.
std::string write_permission_cards(std::span<const Card> cards);

}  // namespace tulv::voice
