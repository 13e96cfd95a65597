#include "characters/entrance_state.h"

#include <boost/asio.hpp>
#include <cstdlib>
#include <filesystem>

#include "base/runtime.h"

namespace tulv::characters::entrance {

bool sound_server_present() {
    std::error_code ec;
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server) {
        const std::string_view address(server);
        if (!address.starts_with("unix:")) return true;
        return std::filesystem::exists(std::filesystem::path(address.substr(5)), ec);
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "pulse/native", ec);
}

namespace {

class SteadyEntranceClock final : public EntranceClock {
public:
    Task<WaitEnd> wait(std::shared_ptr<WakeAll::Ticket> ticket, std::chrono::milliseconds limit) override {
        if (ticket) co_return co_await ticket->wait(limit);
        co_await sleep_for(limit);
        co_return WaitEnd::timed_out;
    }
};

class SoundServerOutput final : public SoundOutput {
public:
    bool present() override { return sound_server_present(); }
};

}  // namespace

// Each holds nothing and lives as long as the process.
EntranceClock& steady_entrance_clock() {
    static SteadyEntranceClock clock;
    return clock;
}

SoundOutput& sound_server_output() {
    static SoundServerOutput output;
    return output;
}

void Entrance::set_holding(bool holding) {
    if (m_holding.exchange(holding) != holding) m_holding_changed.notify_all();
}

std::string entrance_label(std::uint64_t id) { return "entrance-" + std::to_string(id); }

std::string_view source_text(EntranceSource source) {
    return source == EntranceSource::choose ? "choose" : "onboarding";
}

std::optional<ClaimTarget> current_entrance_claim(Entrance& entrance, std::string_view line_id) {
    auto current = entrance.current().lock();
    if (!current || !**current) return std::nullopt;
    const auto& run = ***current;
    const auto* waiting = std::get_if<ClaimLine>(&run.claim);
    if (!waiting || waiting->id != line_id) return std::nullopt;
    return ClaimTarget{entrance_label(run.id), run.line, run.id};
}

void record_arrival_claim(Entrance& entrance, std::string line_id, std::optional<std::uint32_t> line) {
    auto current = entrance.current().lock();
    if (!current || !**current) return;
    (**current)->claim = ClaimLine{std::move(line_id)};
    (**current)->line = line;
}

bool settle_claim(Entrance& entrance) {
    auto current = entrance.current().lock();
    if (!current || !**current) return false;
    (**current)->claim = ClaimDone{};
    return (**current)->folded;
}

}  // namespace tulv::characters::entrance
