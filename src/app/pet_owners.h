// What the pet window's code calls in the parts above it (pet/neighbours.h):
// the chat window's follow and clean-up, the film window's placement, pins
// and quiet mode, on the records the application made.
//
// Main thread.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "pet/neighbours.h"

namespace tulv::app {

class App;

class PetOwners final : public pet::Neighbours {
public:
    explicit PetOwners(App& app) : m_app(app) {}

    void chat_follow_pet() override;
    Result<> place_film_window() override;
    void her_shape_changed() override;
    void on_chat_window_destroyed() override;
    void hide_chat_window() override;
    Result<> put_chat_away() override;
    Result<> apply_quiet() override;
    void forget_pin(std::uint64_t id) override;

private:
    App& m_app;
};

}  // namespace tulv::app
