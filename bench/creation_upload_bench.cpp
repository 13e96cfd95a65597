// An action upload of a 1 GiB file (`--mib N` for another size): the real
// program's `creation_action_upload` (the command router, the gateway and
// the curl client) sends a file made
// by the benchmark to the development service in the same process, which
// writes the body to a file of its own. A thread samples the process's
// resident memory every 5 ms while the upload runs; the figure is the
// highest sample less the resident memory just before the upload, printed
// next to the file size and the time. Aim: under 64 MiB, whatever the size.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/dev_service.h"
#include "support/in_process_app.h"
#include "support/signed_in_app.h"
#include "support/test_helpers.h"

namespace {

using namespace tulv;
namespace tt = tulv::testing;
using nlohmann::json;

constexpr std::string_view kCreation = "0190a1b2c3d47e5f8a0b1c2d3e4f5a6b";

[[noreturn]] void give_up(const std::string& why) {
    std::fprintf(stderr, "creation_upload_bench: %s\n", why.c_str());
    std::exit(1);
}

// The resident set in KiB (VmRSS of /proc/self/status).
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // `--mib N` for another size (1024 unless told), to see that the growth
    // does not follow the size.
    std::uint64_t mib = 1024;
    if (argc == 3 && std::string(argv[1]) == "--mib") mib = std::strtoull(argv[2], nullptr, 10);
    const std::uint64_t file_bytes = mib << 20;
    tt::TempDir root;
    auto service = tt::DevService::start({}).value();
    tt::add_account_endpoints(*service);
    service->route_to_file("POST", "/api/creations/*/action-uploads/*", [](const tt::DevRequest& request) {
        std::error_code error;
        const auto size = std::filesystem::file_size(request.body_file, error);
        return tt::DevReply::json(201, json{{"fileId", "bench"}, {"size", error ? 0 : size}});
    });
    tt::route_to_dev_service(root.path(), *service);
    tt::InProcessApp program(root.path(), nullptr, tt::give_media_client);
    if (auto signed_in = tt::sign_in_with_real_clients(program, root.path(), *service); !signed_in)
        give_up(signed_in.error());
    if (!program.shell.create_window(tt::named_window("game"))) give_up("no game window");

    // Made with holes: the disk is not filled, and the reads still go
    // through the page cache into the upload.
    const auto file = root.path() / "long-action.mp4";
    std::ofstream(file, std::ios::binary).close();
    if (truncate(file.c_str(), static_cast<off_t>(file_bytes)) != 0) give_up("cannot size the file");
    program.shell.file_answer = std::vector<std::string>{file.string()};

    const long before = resident_kib();
    std::atomic<bool> running{true};
    std::atomic<long> highest{before};
    std::thread sampler([&] {
        while (running.load()) {
            const long now = resident_kib();
            if (now > highest.load()) highest.store(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const json args{{"creation", kCreation}, {"kind", "video"}, {"maxMb", std::uint64_t{1} << 44}};
    // The command's own limit is 300 s; the wait here is the same.
    const std::string answer =
        program.finish(program.start("game", "creation_action_upload", args), std::chrono::seconds(300));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    running.store(false);
    sampler.join();
    if (answer != R"(ok {"fileId":"bench","filename":"long-action.mp4"})") give_up("the upload answered " + answer);
    const double growth_mib = static_cast<double>(highest.load() - before) / 1024.0;
    std::printf("file %llu MiB, sent in %.1f s, resident memory growth %.1f MiB (aim: under 64 MiB)\n",
                static_cast<unsigned long long>(mib), seconds, growth_mib);
    program.stop();
    return growth_mib < 64.0 ? 0 : 2;
}
