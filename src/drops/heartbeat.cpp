#include "drops/heartbeat.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

namespace tulv::drops {

std::vector<std::string> filter_addresses(std::vector<std::array<std::uint8_t, 4>> raw) {
    std::erase_if(raw, [](const auto& a) {
        return a[0] == 127 || (a[0] == 169 && a[1] == 254) || (a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0);
    });
    std::ranges::sort(raw);
    raw.erase(std::unique(raw.begin(), raw.end()), raw.end());
    if (raw.size() > kMaxAddresses) raw.resize(kMaxAddresses);
    std::vector<std::string> out;
    for (const auto& a : raw) {
        char text[16];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
        out.emplace_back(text);
    }
    return out;
}

std::vector<std::string> lan_addresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owned(list, &::freeifaddrs);
    std::vector<std::array<std::uint8_t, 4>> raw;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP)) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        std::array<std::uint8_t, 4> bytes{};
        std::memcpy(bytes.data(), &in->sin_addr.s_addr, 4);
        raw.push_back(bytes);
    }
    return filter_addresses(std::move(raw));
}

std::string host_name() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

nlohmann::json heartbeat_body(const std::vector<std::string>& addresses, const LanServerInfo& serving,
                              const std::string& name, const std::string& version) {
    return nlohmann::json{{"addresses", addresses},     {"fingerprint", serving.fingerprint},
                          {"name", name},               {"platform", "linux"},
                          {"port", serving.port},       {"version", version}};
}

Task<void> device_beat_loop(BeatSteps& steps) {
    std::optional<std::string> last_failure;
    std::optional<std::vector<std::string>> sent;
    while (steps.running()) {
        auto outcome = co_await steps.beat();
        Clock::duration delay = kBeatAfterSuccess;
        if (outcome) {
            sent = std::move(*outcome);
            last_failure.reset();
        } else {
            delay = kBeatAfterFailure;
            sent.reset();
            if (last_failure != outcome.error()) steps.log_failure(outcome.error());
            last_failure = outcome.error();
        }
        const auto deadline = steps.now() + delay;
        // Wait in 5-second steps: the deadline, or a change of the addresses
        // after a success, brings the next beat.
        for (;;) {
            if (steps.now() >= deadline) break;
            co_await steps.sleep(kBeatWake);
            if (sent && steps.addresses() != *sent) break;
        }
    }
}

}  // namespace tulv::drops
