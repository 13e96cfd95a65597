// The reply code's view of the application: the companion members it reads
// and writes, taken from and written back into the snapshot record that
// `AppCore::state` guards, with the application's change sequence (revision
// up by one, published as `app-state` after the lock is released); and the
// events to the windows through the shell. Any thread; never call while
// holding the companion-state lock.
#pragma once

#include "conversation/replies.h"
#include "core/forward.h"
#include "core/snapshot.h"

namespace tulv::shell {
class Pages;
}

namespace tulv::conversation::app_companion {

class AppCompanion final : public Companion {
public:
    explicit AppCompanion(core::AppCore& core) : m_core(core) {}

    Result<CompanionReplyState> read() override;
    Result<bool> update(const std::function<bool(CompanionReplyState&)>& apply) override;

private:
    core::AppCore& m_core;
};

// The members as the snapshot holds them, and back. Writing back leaves the
// snapshot's clip alone unless the reply code changed it, so an absent path
// or stream stays absent rather than becoming an empty text.
CompanionReplyState from_snapshot(const core::AppSnapshot& snapshot);
void into_snapshot(const CompanionReplyState& before, const CompanionReplyState& after, core::AppSnapshot& snapshot);

// Events through the shell: to the labelled window, or to every window. A
// failure of the shell is the error text.
EmitEvent app_emit(shell::Pages& pages);

}  // namespace tulv::conversation::app_companion
