// Fakes of what the command router calls on the application (commands/call.h):
// the gate's two facts as a test sets them, and a save's follow-ups that do
// nothing unless a test overrides the step it watches.
#pragma once

#include <memory>

#include "base/result.h"
#include "commands/call.h"

namespace tulv::testing {

class FakeGate final : public commands::GateFacts {
public:
    explicit FakeGate(bool signed_in_now = true, bool updating_now = false)
        : signed_in(signed_in_now), updating(updating_now) {}

    bool update_installing() const override { return updating; }
    bool is_signed_in() const override { return signed_in; }

    bool signed_in;
    bool updating;
};

class NoFollowUps : public commands::SettingsFollowUps {
public:
    Result<> apply_quiet() override { return {}; }
    void tray_sync() override {}
    void wake_computer_beat(bool) override {}
    void wake_desktop_awareness() override {}
};

// Services with only the gate wired: signed in unless told, no update
// installing unless told.
inline commands::CommandServices gated_services(bool signed_in = true, bool updating = false) {
    commands::CommandServices services;
    services.gate = std::make_shared<FakeGate>(signed_in, updating);
    return services;
}

}  // namespace tulv::testing
