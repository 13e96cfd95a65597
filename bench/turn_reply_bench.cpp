// The time from a turn's reply bytes arriving to its "reply-line" event: the
// stream is fed to the reader in 4 KiB pieces as the body would arrive, the
// outcome is routed as a voiced text reply (delivery record, two log lines,
// "reply-line", "reply-voice", "brain-message"). One iteration is one whole
// turn's reading and routing, so its time bounds the wait for "reply-line"
// from above.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "log/logger.h"
#include "conversation/replies.h"
#include "conversation/reply_routing.h"
#include "conversation/turn_outcome.h"
#include "support/no_delivery_diagnostics.h"

namespace {

using namespace tulv;

class BenchCompanion final : public conversation::Companion {
public:
    Result<conversation::CompanionReplyState> read() override { return state; }
    Result<bool> update(const std::function<bool(conversation::CompanionReplyState&)>& apply) override {
        return apply(state);
    }
    conversation::CompanionReplyState state;
};

// A text reply asks nothing of the video side: each effect does nothing.
class NoEffects final : public conversation::ReplyEffects {
public:
    TaskHandle start_generation(conversation::ReplySegment, std::string) override { return TaskHandle(); }
    void stop_reply_stream(conversation::ReplyQueue&) override {}
    void close_film() override {}
    void release_reply_stream(std::string) override {}
    Result<> reply_said(const std::string&) override { return {}; }
    void start_pose_change(const conversation::turn_events::LaterPose&) override {}
    void prepare_later_action(conversation::ReplyQueue&, const conversation::ReplySource&,
                              const conversation::turn_events::LaterAction&) override {}
    void rotate_idle_pose() override {}
};

// The system's clocks with counted delivery ids.
class CountedIds final : public conversation::Clocks {
public:
    double wall_ms() override { return m_system.wall_ms(); }
    std::chrono::steady_clock::time_point monotonic() override { return m_system.monotonic(); }
    std::string new_id() override { return "delivery-" + std::to_string(++m_ids); }

private:
    conversation::SystemClocks m_system;
    std::uint64_t m_ids = 0;
};

std::string turn_body() {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "今天天气不错，";
    const std::string audio(24'000, 'Q');
    return "event: task\r\ndata: {\"id\":\"0190a5b2c3d47abc8123456789abcdef\"}\r\n\r\n"
           "event: reply\r\ndata: {\"text\":\"" + text +
           "\",\"emotion\":\"happy\",\"tone\":\"bright\",\"motion\":\"nod\",\"replies\":[\"好\",\"再说说\"]}\r\n\r\n"
           "event: speech\r\ndata: {\"audio\":\"" + audio + "\",\"marks\":[0,120.5,480]}\r\n\r\n"
           "event: done\r\n\r\n";
}

void BM_ReplyBytesToReplyLine(benchmark::State& state) {
    char pattern[] = "/tmp/tulv-bench-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    BenchCompanion companion;
    companion.state.character_id = "char";
    conversation::EmitEvent emit = [](std::string_view, const nlohmann::json&, std::optional<std::string>) -> Result<> {
        return {};
    };
    NoEffects effects;
    tulv::testing::NoDeliveryDiagnostics diagnostics;
    CountedIds clocks;
    conversation::Replies replies(log::init_logger(dir), companion, emit, effects, diagnostics, clocks);
    const std::string body = turn_body();
    std::uint64_t turn = 0;

    for (auto _ : state) {
        conversation::turn_outcome::TurnStreamReader reader;
        for (std::size_t at = 0; at < body.size(); at += 4096) reader.feed(std::string_view(body).substr(at, 4096));
        auto outcome = reader.finish();
        if (!outcome || !outcome->line) state.SkipWithError("the stream did not read");
        conversation::reply_routing::TurnReply reply;
        reply.source = conversation::ReplySource{"char", "exchange-" + std::to_string(++turn),
                                                   conversation::ReplyTrigger::user, std::nullopt};
        reply.voice = *outcome->speech;
        auto q = replies.reply_queue().lock_ignoring_poison();
        auto routed = conversation::reply_routing::route_turn_replies(replies, *q, *outcome->line, reply);
        if (!routed) state.SkipWithError(routed.error().c_str());
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReplyBytesToReplyLine)->Unit(benchmark::kMicrosecond);

}  // namespace
