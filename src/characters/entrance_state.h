// The entrance's shared state, owned by the application for the whole
// process: the hold flag (set from the pet's hold until the entrance window
// folds or the entrance ends, watched by the arrival turn and by whoever must
// not speak over the entrance), the one entrance under way, the id counter,
// the notifier the pet's `entrance_held` fires, and the waits the entrance
// makes (a real clock in the program, a fake one in tests).
//
// Any thread: the record is behind its own lock, held only to take, store,
// read or flag it; the flag and the counter are atomic.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/async.h"
#include "base/guarded.h"
#include "base/wake.h"

namespace tulv::characters::entrance {

inline constexpr std::chrono::milliseconds kHoldLimit{800};
// From the window's opening: the page reports it is ready within the first
// (under a loaded machine it takes well under a second), and the whole
// entrance ends by the second.
inline constexpr std::chrono::milliseconds kReadyLimit{10'000};
inline constexpr std::chrono::milliseconds kEntranceLimit{120'000};

inline constexpr std::string_view kEntranceOver = "登场已结束。";
inline constexpr std::string_view kEntranceBroken = "登场状态异常。";

enum class EntranceSource { choose, onboarding };

struct StageRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const StageRect&) const = default;
};

// What the entrance knows of its arrival line: nothing yet, the id of the
// line that carries the claim, or that no claim will come.
struct ClaimPending {};
struct ClaimLine {
    std::string id;
};
struct ClaimDone {};
using EntranceClaim = std::variant<ClaimPending, ClaimLine, ClaimDone>;

struct EntranceRun {
    std::string name;
    std::string description;
    std::string skip;
    std::optional<std::string> picture;
    std::uint64_t id = 0;
    // The display's size and her box on it, in logical pixels.
    double width = 0;
    double height = 0;
    StageRect her;
    double foot = 0;
    double volume = 0;
    EntranceSource source = EntranceSource::choose;
    std::optional<std::string> bond;
    EntranceClaim claim = ClaimPending{};
    std::optional<std::uint32_t> line;
    bool ready = false;
    bool folded = false;
};

// The entrance's clock: a waiter's wait until the ticket fires (woken) or
// the time passes (timed out); without a ticket, a plain sleep. Any task.
class EntranceClock {
public:
    virtual ~EntranceClock() = default;
    virtual Task<WaitEnd> wait(std::shared_ptr<WakeAll::Ticket> ticket, std::chrono::milliseconds limit) = 0;
};

// The real clock: the ticket's own limit, or the runtime's timer.
EntranceClock& steady_entrance_clock();

// Whether the page may open a sound output. Blocking.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    virtual bool present() = 0;
};

// Whether a sound server's socket is there: PulseAudio's (PipeWire serves
// the same one), named by PULSE_SERVER ("unix:<path>"; another kind of
// address counts as there) or in $XDG_RUNTIME_DIR/pulse/native. Blocking
// (it looks at the file system).
bool sound_server_present();

// `sound_server_present` as the entrance asks it.
SoundOutput& sound_server_output();

class Entrance {
public:
    // The clock and the sound check stay the same for the record's life:
    // the real ones in the program, a test's own where it gives them.
    explicit Entrance(EntranceClock& clock = steady_entrance_clock(), SoundOutput& sound = sound_server_output())
        : m_clock(clock), m_sound(sound) {}
    Entrance(const Entrance&) = delete;
    Entrance& operator=(const Entrance&) = delete;

    bool holding() const { return m_holding.load(); }
    // Writes the flag and wakes its watchers when it changed.
    void set_holding(bool holding);
    // Registers a watcher of the flag; check the flag after, then wait.
    std::shared_ptr<WakeAll::Ticket> watch_holding(Executor executor) { return m_holding_changed.listen(std::move(executor)); }

    Guarded<std::optional<EntranceRun>>& current() { return m_current; }
    std::uint64_t next_id() { return m_ids.fetch_add(1) + 1; }
    WakeAll& held() { return m_held; }

    Task<WaitEnd> wait(std::shared_ptr<WakeAll::Ticket> ticket, std::chrono::milliseconds limit) {
        return m_clock.wait(std::move(ticket), limit);
    }
    // Whether the page may open a sound output. Blocking.
    bool sound_output() { return m_sound.present(); }

private:
    EntranceClock& m_clock;
    SoundOutput& m_sound;
    std::atomic<bool> m_holding{false};
    WakeAll m_holding_changed;
    Guarded<std::optional<EntranceRun>> m_current;
    std::atomic<std::uint64_t> m_ids{0};
    WakeAll m_held;
};

// "entrance-" followed by the id in decimal.
std::string entrance_label(std::uint64_t id);

std::string_view source_text(EntranceSource source);

// The claim of the current entrance when it waits for exactly this line id:
// the entrance window's label and the claim bubble's number. None otherwise
// (also on a broken lock). The claim is left as it is.
struct ClaimTarget {
    std::string label;
    std::optional<std::uint32_t> line;
    std::uint64_t id = 0;
};
std::optional<ClaimTarget> current_entrance_claim(Entrance& entrance, std::string_view line_id);

// The arrival turn ended with a line to say: the current entrance waits for
// it (its id and claim bubble). Nothing without an entrance.
void record_arrival_claim(Entrance& entrance, std::string line_id, std::optional<std::uint32_t> line);

// No claim will come (the arrival turn failed, said nothing, was superseded
// or skipped): true when the entrance has already folded and so must end now.
bool settle_claim(Entrance& entrance);

}  // namespace tulv::characters::entrance
