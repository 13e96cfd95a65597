// The trust check of a 200 MiB program release, as the update makes it after
// the download, on reuse and at the exit: both digests of the file read in
// 1 MiB pieces, then the address's digest and the minisign signature checked
// (`digest_file` + `verify_release_archive`), against `minisign -V` on the
// same file and signature in the same run. A program that prints figures
// (best of three each) and the ratio; the aim is 80 % of minisign's rate or
// better.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/read_file.h"
#include "components/release_verify.h"
#include "support/dev_service_components.h"
#include "support/test_helpers.h"

#include "best_of.h"

namespace {

namespace fs = std::filesystem;
using namespace tulv;

constexpr std::size_t kArchiveBytes = 200u << 20;

// Bytes that do not repeat (a program folder's archive compresses little).
void write_payload(const fs::path& file) {
    std::string out(kArchiveBytes, '\0');
    std::uint64_t x = 88172645463325252ull;
    for (std::size_t i = 0; i + 8 <= out.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(out.data() + i, &x, 8);
    }
    std::ofstream(file, std::ios::binary) << out;
}

}  // namespace

int main() {
    tulv::testing::TempDir dir;
    const fs::path file = dir / "release.zip";
    write_payload(file);
    auto signature = tulv::testing::sign_file(file, tulv::testing::dev_secret_key(), false, components::signed_release_comment("1.0.1"));
    const auto key = read_file(tulv::testing::dev_public_key_file());
    if (!signature || !key) {
        std::fprintf(stderr, "release_check_bench: no development key or signature\n");
        return 1;
    }
    std::ofstream(dir / "release.zip.minisig") << *signature;
    auto sha = components::digest_file(file);
    if (!sha) return 1;
    const components::Release release{"1.0.1", "https://x/" + sha->sha256 + ".zip", *signature, false};

    // Warm the page cache once, so both read from memory.
    (void)components::digest_file(file);
    const double ours = bench::best_seconds_of("release_check_bench", [&] {
        const auto digests = components::digest_file(file);
        return digests && components::verify_release_archive(*digests, release, *key).has_value();
    });
    const std::string command = "minisign -V -q -p '" + tulv::testing::dev_public_key_file().string() + "' -m '" +
                                file.string() + "' -x '" + (dir / "release.zip.minisig").string() + "'";
    const double minisign = bench::best_seconds_of("release_check_bench", [&] { return std::system(command.c_str()) == 0; });
    const double mib = static_cast<double>(kArchiveBytes) / (1 << 20);
    std::printf("release check (SHA-256 + BLAKE2b-512 + signature): %.3f s, %.0f MiB/s\n", ours, mib / ours);
    std::printf("minisign -V:                                       %.3f s, %.0f MiB/s\n", minisign, mib / minisign);
    std::printf("ours / minisign rate: %.2f (aim: 0.80 or more)\n", minisign / ours);
    return 0;
}
