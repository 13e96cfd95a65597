// What the pet window's code calls in the parts above it: the windows beside
// her (chat, film, pins) and quiet mode. The application implements it
// (app/pet_owners.h) and hands it to the pet's record.
//
// Main thread.
#pragma once

#include <cstdint>

#include "base/result.h"

namespace tulv::pet {

class Neighbours {
public:
    virtual ~Neighbours() = default;

    // The chat window moves beside the character box.
    virtual void chat_follow_pet() = 0;
    // The film window, when open, moves beside the pet; its error is logged.
    virtual Result<> place_film_window() = 0;
    // Her page sent a shape unlike the last: the windows beside her make
    // room when it reaches into them.
    virtual void her_shape_changed() = 0;
    // The chat window closed: its intent and voice job end, `chatOpen` clears.
    virtual void on_chat_window_destroyed() = 0;
    // A close of the chat window becomes a hide.
    virtual void hide_chat_window() = 0;
    // The chat window put away before the pet hides: when it cannot be, the
    // character stays.
    virtual Result<> put_chat_away() = 0;
    // Quiet mode applies the settings in force.
    virtual Result<> apply_quiet() = 0;
    // A pin window closed: its pins leave the capture state.
    virtual void forget_pin(std::uint64_t id) = 0;
};

}  // namespace tulv::pet
