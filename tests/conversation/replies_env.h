// A `Replies` with fakes around it for one test: a companion state that can
// be poisoned, recorded events and effects, fixed clocks and counted ids, and
// the log lines of each module read back as JSON.
#pragma once

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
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

    // Records each effect asked for in the fields below.
    struct Effects final : conversation::ReplyEffects {
        explicit Effects(RepliesEnv& env) : env(env) {}
        TaskHandle start_generation(conversation::ReplySegment, std::string request_id) override {
            env.generations.push_back(request_id);
            return TaskHandle();
        }
        void stop_reply_stream(conversation::ReplyQueue&) override { ++env.stream_stops; }
        void close_film() override { ++env.film_closes; }
        void release_reply_stream(std::string key) override { env.released.push_back(std::move(key)); }
        Result<> reply_said(const std::string& exchange) override {
            env.said.push_back(exchange);
            if (env.said_error) return fail(*env.said_error);
            return {};
        }
        void start_pose_change(const conversation::turn_events::LaterPose& pose) override {
            env.poses.push_back(pose.target);
        }
        void prepare_later_action(conversation::ReplyQueue&, const conversation::ReplySource&,
                                  const conversation::turn_events::LaterAction& action) override {
            env.prepared.push_back(action.action);
        }
        void rotate_idle_pose() override { ++env.rotations; }
        RepliesEnv& env;
    };

    // A context while `consented`, the consent's error when one is set; each
    // change heard as "state/stage/reason".
    struct Diagnostics final : conversation::DeliveryDiagnostics {
        explicit Diagnostics(RepliesEnv& env) : env(env) {}
        Result<std::optional<conversation::ReplyDiagnostics>> diagnostics_context(const std::string& exchange,
                                                                                  const std::string& delivery) override {
            if (env.consent_error) return fail(*env.consent_error);
            if (!env.consented) return std::optional<conversation::ReplyDiagnostics>();
            return std::optional<conversation::ReplyDiagnostics>(
                conversation::ReplyDiagnostics{{"s", exchange, delivery, "user"}, nullptr});
        }
        void record_diagnostic(const conversation::ReplyDiagnostics&, std::string_view, std::string_view,
                               conversation::DeliveryState state, std::optional<std::string_view> stage,
                               std::optional<std::string_view> reason) override {
            env.diagnostics.push_back(std::string(conversation::delivery_state_text(state)) + "/" +
                                      std::string(stage.value_or("-")) + "/" + std::string(reason.value_or("-")));
        }
        bool delivery_consent_matches(const conversation::ReplyDiagnostics&) override { return env.consented; }
        RepliesEnv& env;
    };

    // The clocks stand where the test puts them; the ids count up.
    struct HandClocks final : conversation::Clocks {
        explicit HandClocks(RepliesEnv& env) : env(env) {}
        double wall_ms() override { return env.wall_ms; }
        std::chrono::steady_clock::time_point monotonic() override { return env.mono; }
        std::string new_id() override { return "id-" + std::to_string(++env.ids); }
        RepliesEnv& env;
    };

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
    Effects effects{*this};
    Diagnostics diagnosed{*this};
    HandClocks clocks{*this};
    conversation::Replies replies{logger, companion, make_emit(), effects, diagnosed, clocks};
};

}  // namespace tulv::testing
