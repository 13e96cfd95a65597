// The process's local time zone set for the life of the object (TZ), and
// put back after. Tests that count in local dates name their zone with it.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tulv::testing {

class LocalZone {
public:
    explicit LocalZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalZone() {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    std::optional<std::string> m_old;
};

}  // namespace tulv::testing
