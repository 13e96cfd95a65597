#include "support/drop_neighbours.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

namespace tulv::testing {

Result<std::string> QuietDropNeighbours::device_id() { return fail("no device id"); }

Result<std::filesystem::path> QuietDropNeighbours::downloads() { return fail("no Downloads folder"); }

Result<std::string> QuietDropNeighbours::current_key() { return fail("not signed in"); }

Task<Result<nlohmann::json>> QuietDropNeighbours::fetch_devices() { co_return fail("no device list"); }

Task<Result<nlohmann::json>> QuietDropNeighbours::service(net::Method, std::string, std::optional<nlohmann::json>) {
    co_return fail("no service");
}

Task<drops::DownloadsAccess> QuietDropNeighbours::probe(std::filesystem::path) {
    co_return drops::DownloadsAccess::granted;
}

void QuietDropNeighbours::emit(std::string_view, const nlohmann::json&) {}

void QuietDropNeighbours::react(const nlohmann::json&) {}

void QuietDropNeighbours::admit_picture(const std::filesystem::path&) {}

Result<std::shared_ptr<net::Client>> QuietDropNeighbours::make_client(net::ClientConfig) {
    return fail(std::string(drops::kNoClient));
}

void QuietDropNeighbours::warn(std::string_view, const nlohmann::json&) {}

const drops::LandingProbe* QuietDropNeighbours::landing_probe() const { return nullptr; }

void PlainLandingProbe::at(drops::LandingMoment) const {}

long PlainLandingProbe::write(int fd, const char* bytes, std::size_t size) const { return ::write(fd, bytes, size); }

bool PlainLandingProbe::copy_always() const { return false; }

}  // namespace tulv::testing
