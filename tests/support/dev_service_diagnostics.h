// The development service's log intake: `POST /api/diagnostics/logs` keeps
// the `entries` of every request it accepts, in the store's document
// "diagnostics-logs", and answers as scripted: 200, a 401 with or without a
// "signature_" code, 403, 503, or no answer for a minute (a hanging service).
// `GET /dev/diagnostics/logs` lists what arrived and
// `POST /dev/diagnostics/logs/answer` ({"answer": "ok" | "unauthorized" |
// "signature" | "forbidden" | "unavailable" | "hang"}) sets the answer, for
// tests that drive a program from outside. Any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "dev_service.h"

namespace tulv::testing {

enum class DevLogAnswer { ok, unauthorized, signature, forbidden, unavailable, hang };

std::optional<DevLogAnswer> dev_log_answer(std::string_view name);

class DevLogIntake {
public:
    // Until changed, every request is answered so (entries are kept only
    // when the answer is 200).
    void answer_with(DevLogAnswer answer) const;
    // The accepted entries, in the order they arrived.
    std::vector<nlohmann::json> entries() const;
    // When the entry at `index` of `entries` arrived; none for an entry kept
    // by an earlier service on the same folder, or past the end.
    std::optional<std::chrono::system_clock::time_point> arrived_at(std::size_t index) const;
    // The number of requests that arrived, whatever they were answered.
    std::size_t requests() const;
    // Waits until at least `count` entries were accepted or `limit` passed;
    // gives the entries then.
    std::vector<nlohmann::json> wait_for_entries(std::size_t count, std::chrono::milliseconds limit) const;
    // Waits until `done` holds for the accepted entries or `limit` passed,
    // checked as each request arrives; gives the entries then.
    std::vector<nlohmann::json> wait_until(const std::function<bool(const std::vector<nlohmann::json>&)>& done,
                                           std::chrono::milliseconds limit) const;

    struct State;
    explicit DevLogIntake(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

DevLogIntake add_diagnostics_endpoints(DevService& service);

}  // namespace tulv::testing
