// A `Replies` with fakes around it for one test: a companion state that can
// be poisoned, recorded events and hooks, fixed clocks and counted ids, and
// the log lines of each module read back as JSON.
#pragma once

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "log/logger.h"
#include "conversation/replies.h"
#include "support/test_helpers.h"

namespace tulv::testing {

class FakeCompanion final : public conversation::Companion {
public:
    Result<conversation::CompanionReplyState> read() override {
        if (poisoned) return fail("lock poisoned");
        return state;
    }
    Result<bool> update(const std::function<bool(conversation::CompanionReplyState&)>& apply) override {
        if (poisoned || changes_poisoned) return fail("lock poisoned");
        if (!apply(state)) return false;
        ++revision;
        return true;
    }

    conversation::CompanionReplyState state;
    bool poisoned = false;
    bool changes_poisoned = false;
    std::uint64_t revision = 0;
};

struct RepliesEnv {
    RepliesEnv() {
        companion.state.character_id = "char";
        companion.state.request_id = "req-0";
        companion.state.clip = conversation::Clip{"req-0", "idle.mp4", "character/idle", "idle"};
    }

    conversation::ReplyHooks make_hooks() {
        conversation::ReplyHooks h;
        h.start_generation = [this](conversation::ReplySegment, std::string request_id) {
            generations.push_back(request_id);
            return TaskHandle();
        };
        h.stop_reply_stream = [this](conversation::ReplyQueue&) { ++stream_stops; };
        h.close_film = [this] { ++film_closes; };
        h.release_reply_stream = [this](std::string key) { released.push_back(std::move(key)); };
        h.reply_said = [this](const std::string& exchange) -> Result<> {
            said.push_back(exchange);
            if (said_error) return fail(*said_error);
            return {};
        };
        h.start_pose_change = [this](const conversation::turn_events::LaterPose& pose) { poses.push_back(pose.target); };
        h.prepare_later_action = [this](conversation::ReplyQueue&, const conversation::ReplySource&,
                                        const conversation::turn_events::LaterAction& action) {
            prepared.push_back(action.action);
        };
        h.rotate_idle_pose = [this] { ++rotations; };
        h.diagnostics_context = [this](const std::string& exchange, const std::string& delivery)
            -> Result<std::optional<conversation::ReplyDiagnostics>> {
            if (consent_error) return fail(*consent_error);
            if (!consented) return std::optional<conversation::ReplyDiagnostics>();
            return std::optional<conversation::ReplyDiagnostics>(conversation::ReplyDiagnostics{{"s", exchange, delivery, "user"}, nullptr});
        };
        h.record_diagnostic = [this](const conversation::ReplyDiagnostics&, std::string_view, std::string_view,
                                     conversation::DeliveryState state, std::optional<std::string_view> stage,
                                     std::optional<std::string_view> reason) {
            diagnostics.push_back(std::string(conversation::delivery_state_text(state)) + "/" +
                                  std::string(stage.value_or("-")) + "/" + std::string(reason.value_or("-")));
        };
        return h;
    }

    conversation::Clocks make_clocks() {
        return conversation::Clocks{[this] { return wall_ms; }, [this] { return mono; },
                               [this] { return "id-" + std::to_string(++ids); }};
    }

    conversation::EmitEvent make_emit() {
        return [this](std::string_view event, const nlohmann::json& payload, std::optional<std::string>) -> Result<> {
            if (emit_error) return fail(*emit_error);
            events.emplace_back(std::string(event), payload);
            return {};
        };
    }

    // The lines of one module's log.
    std::vector<nlohmann::json> log_lines(std::string_view module) const {
        std::vector<nlohmann::json> out;
        const auto path = dir.path() / "work/logs" / (std::string(module) + ".jsonl");
        log::flush_log();
        if (!std::filesystem::exists(path)) return out;
        for (const auto& line : read_lines(path))
            if (!line.empty()) out.push_back(nlohmann::json::parse(line));
        return out;
    }

    std::vector<nlohmann::json> logged(std::string_view module, std::string_view event) const {
        std::vector<nlohmann::json> out;
        for (auto& line : log_lines(module))
            if (line["event"] == event) out.push_back(line);
        return out;
    }

    std::vector<std::string> event_names() const {
        std::vector<std::string> out;
        for (const auto& [name, payload] : events) out.push_back(name);
        return out;
    }

    TempDir dir;
    log::Logger logger = log::init_logger(dir.path());
    FakeCompanion companion;
    double wall_ms = 1'700'000'000'000.0;
    std::chrono::steady_clock::time_point mono{std::chrono::seconds(100)};
    int ids = 0;
    std::vector<std::pair<std::string, nlohmann::json>> events;
    std::optional<std::string> emit_error;
    std::vector<std::string> generations;
    int stream_stops = 0;
    int film_closes = 0;
    int rotations = 0;
    std::vector<std::string> poses;
    std::vector<std::string> prepared;
    bool consented = false;
    std::optional<std::string> consent_error;
    std::vector<std::string> diagnostics;
    std::vector<std::string> released;
    std::vector<std::string> said;
    std::optional<std::string> said_error;
    conversation::Replies replies{logger, companion, make_emit(), make_hooks(), make_clocks()};
};

}  // namespace tulv::testing
