// A component archive of 256 MiB from the development service: the
// installer's download (stream, count, SHA-256 and BLAKE2b-512, batched
// writes on the blocking pool) against `curl -s URL | tee file | sha256sum`
// in the same run, and the extraction against `unzip -q` of the same
// archive. A program that prints figures (best of three each) and the two
// ratios; the aims are a download at 80 % of the pipeline's rate or better
// and an extraction at 70 % of unzip's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include <boost/asio.hpp>

#include "base/runtime.h"
#include "components/components.h"
#include "components/runtime_clients.h"
#include "components/download.h"
#include "components/extract.h"
#include "net/http_client.h"
#include "support/dev_service.h"
#include "support/dev_service_components.h"
#include "support/test_helpers.h"

#include "best_of.h"

namespace {

namespace fs = std::filesystem;
using namespace tulv;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kArchiveBytes = 256u << 20;

// Bytes that do not deflate, so that the archive itself is 256 MiB (a
// runtime's models and libraries compress little).
std::string payload() {
    std::string out(kArchiveBytes, '\0');
    std::uint64_t x = 88172645463325252ull;
    for (std::size_t i = 0; i + 8 <= out.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(out.data() + i, &x, 8);
    }
    return out;
}

Task<void> download_once(const components::ComponentsWiring& wiring, Executor pool, components::ComponentSpec spec,
                         fs::path file, std::promise<bool>* done) {
    auto digest = co_await components::download_archive(wiring, pool, std::move(spec), std::move(file),
                                                        [](std::uint8_t) {});
    done->set_value(digest.has_value());
}

}  // namespace

int main() {
    tulv::testing::TempDir dir;
    std::printf("making a %zu MiB archive...\n", kArchiveBytes >> 20);
    auto archive = tulv::testing::make_dev_archive(dir / "make", {{"runtime.json", "{}"}, {"lib/runtime.bin", payload()}});
    if (!archive) {
        std::fprintf(stderr, "component_bench: %s\n", archive.error().c_str());
        return 1;
    }
    auto service = tulv::testing::DevService::start({}).value();
    auto dev = tulv::testing::add_component_endpoints(*service);
    dev->publish("voice", "bench", *archive);
    const auto url = dev->archive_url("voice");
    const auto size = archive->bytes.size();
    std::printf("archive: %.1f MiB\n", static_cast<double>(size) / (1 << 20));

    Runtime runtime;
    components::ComponentsWiring wiring;
    wiring.clients = std::make_shared<components::RuntimeClients>(runtime.executor());
    wiring.waits = std::make_shared<components::RuntimeWaits>();
    components::ComponentSpec spec{"bench", url, archive->sha256, size, archive->signature};
    const auto download = [&] {
        std::promise<bool> done;
        spawn(runtime.executor(), download_once(wiring, runtime.blocking_executor(), spec, dir / "voice.zip.pending", &done),
              "bench-download");
        return done.get_future().get();
    };
    const std::string pipeline = "curl -s '" + url + "' | tee '" + (dir / "curl.zip").string() + "' | sha256sum >/dev/null";
    const double ours = bench::best_seconds_of("component_bench", download);
    const double curl = bench::best_seconds_of("component_bench", [&] { return std::system(pipeline.c_str()) == 0; });

    const auto extract = [&] {
        std::error_code ec;
        fs::remove_all(dir / "staging", ec);
        return components::extract_component(dir / "voice.zip.pending", dir / "staging",
                                             components::ComponentKind::voice, {"bench", spec.sha256})
            .has_value();
    };
    const std::string unzip = "rm -rf '" + (dir / "unzipped").string() + "' && unzip -q -d '" +
                              (dir / "unzipped").string() + "' '" + (dir / "voice.zip.pending").string() + "'";
    const double extraction = bench::best_seconds_of("component_bench", extract);
    const double unzipped = bench::best_seconds_of("component_bench", [&] { return std::system(unzip.c_str()) == 0; });

    const auto mib_s = [size](double s) { return static_cast<double>(size) / (1 << 20) / s; };
    std::printf("download (ours)        %.3f s  %.0f MiB/s\n", ours, mib_s(ours));
    std::printf("curl | tee | sha256sum %.3f s  %.0f MiB/s\n", curl, mib_s(curl));
    std::printf("download ratio         %.2f (aim 0.80 or more)\n", curl / ours);
    std::printf("extraction (ours)      %.3f s\n", extraction);
    std::printf("unzip -q               %.3f s\n", unzipped);
    std::printf("extraction ratio       %.2f (aim 0.70 or more)\n", unzipped / extraction);
    runtime.stop();
    return 0;
}
