// The shared record of the running program: the sign-in state, the
// companion state, the player settings and text catalogue, the data folder,
// its route table and the log, and the few flags several subsystems read.
// Created once at start-up by the composition root (app) and handed to each
// subsystem that uses it; it owns no subsystem and knows none above it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/session.h"
#include "account/verified_account.h"
#include "base/async.h"
#include "base/guarded.h"
#include "base/runtime.h"
#include "core/action_lock.h"
#include "core/snapshot.h"
#include "log/logger.h"
#include "net/service_slot.h"
#include "settings/locale_store.h"
#include "settings/player_settings.h"

namespace tulv::net::routes {
class RouteTable;
}

namespace tulv::core {

// The steps of a state change that belong to parts above the record. The
// application implements them (app/state_steps.h) and hands them to the
// record once, while it is made, before any command or task runs.
class StateSteps {
public:
    virtual ~StateSteps() = default;

    // Under the state lock, after the change: the character's idle clip for
    // the new state.
    virtual void pick_idle(AppSnapshot& state) = 0;
    // Before a copy goes out: the playback's tasks catch up with the state.
    virtual void before_publish() = 0;
    // Sends the event with its JSON text to every window (may throw).
    virtual void emit(std::string event, std::string payload_json) = 0;
    // After the emit, also a failed one: an unforced tray refresh.
    virtual void after_publish() = 0;
};

struct DeliveryReports {
    std::string session_id;
    std::atomic<std::uint64_t> sequence{0};
};

// The shared record of the application. Every guarded member has its own
// lock; no lock covers the whole record.
struct AppCore {
    // `action_contention` hears every wait for the action lock (the tests
    // that race two starts); none in the program.
    AppCore(std::filesystem::path data_dir, std::shared_ptr<net::routes::RouteTable> routes, log::Logger logger,
            settings::player_settings::PlayerSettings settings, AppSnapshot initial_state,
            std::shared_ptr<net::Client> catalogue_http = nullptr,
            std::shared_ptr<ActionContention> action_contention = nullptr);

    account::VerifiedAccount account;
    // The sign-in state every command and task asks (`account::Session`).
    account::Session session;
    Guarded<AppSnapshot> state;
    // None: a state change has no steps beyond its own (tests of the record).
    StateSteps* state_steps = nullptr;
    // Held from the checks to the start of whatever the character does next
    // (see action_lock.h); taken before the reply queue.
    ActionLock action;
    DeliveryReports delivery_reports;
    const std::filesystem::path data_dir;
    // The data folder's route table (net/routes.h), made by the start-up
    // before this record; the service context shares it.
    const std::shared_ptr<net::routes::RouteTable> routes;
    const log::Logger logger;
    // The summary of the last published state, as compact JSON text (object
    // keys are sorted, so equal summaries have equal texts).
    Guarded<std::optional<std::string>> last_summary;
    Guarded<std::optional<TaskHandle>> position_save_task;
    Guarded<std::vector<TaskHandle>> tracked_tasks;
    // Raised by every show of a character and by taking her off screen: only
    // the show that started last may publish (it compares at the end).
    std::atomic<std::uint64_t> show_generation{0};
    // The tasks of the last companion start (pose rotation, attention); the
    // next start aborts them first.
    Guarded<std::vector<TaskHandle>> companion_tasks;
    Guarded<settings::player_settings::PlayerSettings> settings;
    // A full-screen program was in front at the quiet watcher's last pass;
    // only the watcher writes it.
    std::atomic<bool> fullscreen_active{false};
    // Set from the start of a screen capture until its windows are closed
    // (capture/session.h); the quiet watcher then keeps its last full-screen
    // answer, and a second capture does not start.
    std::atomic<bool> capture_in_progress{false};
    // The player text catalogue and the chosen locale.
    settings::locale_store::Catalogue catalogue;

    // What the gateway and every service call need (net/service_context.h),
    // given to the code that makes service calls: `service()` is the one at
    // this moment (net/service_slot.h).
    net::ServiceSlot service;
};

}  // namespace tulv::core
