// The quiet side of the LAN drops' host for tests: every call does nothing,
// finds nothing or fails plainly, so that a fake overrides only what its
// test watches or scripts. And a landing probe that lets the copying road
// run as in the program, for probes that watch one moment.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "drops/drops_api.h"
#include "drops/landing.h"
#include "net/http_client.h"

namespace tulv::testing {

class QuietDropNeighbours : public drops::Neighbours {
public:
    Result<std::string> device_id() override;
    Result<std::filesystem::path> downloads() override;
    Result<std::string> current_key() override;
    Task<Result<nlohmann::json>> fetch_devices() override;
    Task<Result<nlohmann::json>> service(net::Method method, std::string path,
                                         std::optional<nlohmann::json> body) override;
    Task<drops::DownloadsAccess> probe(std::filesystem::path folder) override;
    void emit(std::string_view event, const nlohmann::json& payload) override;
    void react(const nlohmann::json& detail) override;
    void admit_picture(const std::filesystem::path& path) override;
    Result<std::shared_ptr<net::Client>> make_client(net::ClientConfig config) override;
    void warn(std::string_view event, const nlohmann::json& data) override;
    const drops::LandingProbe* landing_probe() const override;
};

class PlainLandingProbe : public drops::LandingProbe {
public:
    void at(drops::LandingMoment moment) const override;
    long write(int fd, const char* bytes, std::size_t size) const override;
    bool copy_always() const override;
};

}  // namespace tulv::testing
