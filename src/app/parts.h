// What the start-up makes before the application and hands to it once, at
// construction: the parts that are not the platform's (app.h's `Platform`)
// and that the application cannot make itself. Nothing of it is set on the
// application afterwards; a member left empty is a part this run does not
// have (tests fill what their case uses).
#pragma once

#include <functional>
#include <memory>

#include "account/context.h"
#include "account/sign_in_wiring.h"
#include "base/clock.h"
#include "characters/context.h"
#include "characters/entrance_state.h"
#include "characters/playback_state.h"
#include "components/components.h"
#include "conversation/replies.h"
#include "conversation/seams.h"
#include "log/analytics_events.h"
#include "onboarding/context.h"
#include "pet/context.h"

namespace tulv::net {
class Client;
}

namespace tulv::app {

class App;

struct Parts {
    // The sign-in's outside parties: the saved sign-in, its two clients and
    // the restart; without them nothing is restored and no sign-in finishes.
    account::SignInWiring sign_in = {};
    // Google's endpoints and the client of the token exchange.
    account::GoogleSignInWiring google_sign_in = {};
    // The client of character media downloads (`asset_client_config`: no
    // redirects followed, each hop passes the caller's address check); the
    // downloads of character media are built on it. None: no media download.
    std::shared_ptr<net::Client> media_http = {};
    // The client of the delivery reports (`delivery_report_client_config`:
    // 5 s in all, no redirects); none: the reports fail as not sent.
    std::shared_ptr<net::Client> delivery_http = {};
    // The client of both game requests (no total limit, since the event
    // stream stays open); none: the service client.
    std::shared_ptr<net::Client> stream_http = {};
    // The component installs' outside parties (the client maker, the
    // signing key, the waits); the application adds who hears of an install.
    components::ComponentsWiring components = {};
    // Builds the program update's wiring from the application while it is
    // made (`program_update_wiring` in the program); none: a blank wiring,
    // under which no update is ever staged.
    std::function<components::UpdateWiring(App&)> update_wiring = {};
    // The calls above the subsystems that a test watches or replaces: each
    // one given takes the place of the application's own
    // (app/companion_calls.h) for every record that holds it. Shared: a
    // task may still call one while the test's fixture goes.
    std::shared_ptr<log::AnalyticsEvents> analytics = {};
    std::shared_ptr<characters::GameWindow> game_window = {};
    std::shared_ptr<characters::EntranceSteps> entrance = {};
    std::shared_ptr<pet::FilmBeside> film = {};
    std::shared_ptr<account::CompanionStart> companion_start = {};
    // The wait between two polls of the onboarding's service calls; none:
    // a timer.
    std::shared_ptr<onboarding::PollWait> poll_wait = {};
    // The clock of the account links (a pending link's age, the completion's
    // waits); none: the steady clock.
    std::shared_ptr<WaitClock> link_clock = {};
    // The clock of the screenshot tool (the watchdog's wait, the clipboard's
    // pauses); none: the steady clock.
    std::shared_ptr<WaitClock> capture_clock = {};
    // The playback's random draw (the idle and reaction clips) and its clock
    // (the reactions' cooldowns); none: the thread's uniform draw and the
    // steady clock.
    characters::playback::DrawBelow playback_draw = {};
    std::shared_ptr<WaitClock> playback_clock = {};
    // The entrance's clock (its watchdogs, the hold's wait) and whether its
    // page may open a sound output; none: the runtime's timer and a look
    // for the sound server.
    std::shared_ptr<characters::entrance::EntranceClock> entrance_clock = {};
    std::shared_ptr<characters::entrance::SoundOutput> sound_output = {};
    // The clock of the pet window's debounced position save; none: the
    // steady clock.
    std::shared_ptr<WaitClock> pet_save_clock = {};
    // The conversation's tunables (the real program's watchdog look comes
    // from the environment in debug builds).
    conversation::Tunables conversation = {};
    // The conversation's calls that a test watches or replaces
    // (app/conversation_calls.h), each in the place of the application's own.
    std::shared_ptr<conversation::DeliveryDiagnostics> delivery_diagnostics = {};
    std::shared_ptr<conversation::ChatShow> chat_show = {};
    std::shared_ptr<conversation::Reactions> reactions = {};
    std::shared_ptr<conversation::Gateway> gateway = {};
};

// The part the start-up gave, else the application's own.
template <class T>
T& given_or(const std::shared_ptr<T>& given, T& own) {
    return given ? *given : own;
}

}  // namespace tulv::app
