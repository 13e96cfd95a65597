// The development service's analytics intake and delivery-report intake:
// `POST /api/analytics/events` keeps each batch body and
// `POST /api/diagnostics/deliveries` each report body with the bearer token
// it came with, both in the service's store (documents "analytics-batches"
// and "delivery-reports"), so a run of the program leaves a record behind.
// Both answer {"ok": true} unless a status is scripted for the reports. A
// test waits on the number kept, which the handlers signal.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "dev_service.h"

namespace tulv::testing {

struct DevDeliveryReport {
    std::string token;
    nlohmann::json body;
};

class DevAnalytics {
public:
    // The batches kept, oldest first (each the request's JSON body).
    std::vector<nlohmann::json> batches() const;
    std::vector<DevDeliveryReport> deliveries() const;
    // Waits until at least `count` batches / reports are kept; false when
    // `limit` passed first.
    bool wait_batches(std::size_t count, std::chrono::milliseconds limit) const;
    bool wait_deliveries(std::size_t count, std::chrono::milliseconds limit) const;
    // The status every later report is answered with (nothing: 200 and kept).
    void answer_deliveries(std::optional<unsigned> status);

    struct State;
    explicit DevAnalytics(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

DevAnalytics add_analytics_endpoints(DevService& service);

}  // namespace tulv::testing
