// The development service's activity endpoints: `POST
// /api/devices/{id}/activity/{day}` keeps the day summary last sent per
// device and day, `POST /api/devices/{id}/activity/remove` forgets the
// device's days. Both answer {"ok": true}. Every request is kept in order for
// the checks; a test waits on the counts (the service's own record of what
// it saw).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dev_service.h"

namespace tulv::testing {

struct DevActivityUpload {
    std::string device;
    std::string day;
    std::string body;
};

class DevActivity {
public:
    std::vector<DevActivityUpload> uploads() const;
    std::vector<std::string> removals() const;
    // The summaries kept now, by device and day.
    std::map<std::string, std::map<std::string, std::string>> kept() const;

    struct State;
    explicit DevActivity(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

DevActivity add_activity_endpoints(DevService& service);

}  // namespace tulv::testing
