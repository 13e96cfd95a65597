// Packing a folder for a send against `zip -0 -r -q` of the same folder: a
// tree of random files (16 MiB each, in four sub-folders, plus a few small
// ones) made once in the page cache, packed `rounds` times each way,
// alternating; rates in MB/s (10^6 bytes of file data) and the ratio of the
// medians. Both write next to the tree.
//
//   lan_pack_bench [MiB] [rounds]     defaults: 1024 MiB, 3 rounds
//
// A program that prints figures; needs zip.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/cancellation.h"
#include "drops/drops.h"
#include "drops/packing.h"

namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

void make_tree(const fs::path& root, std::uint64_t mib) {
    std::mt19937_64 random(7);
    std::vector<char> piece(1 << 20);
    for (std::uint64_t file = 0; file * 16 < mib; ++file) {
        const auto folder = root / ("part-" + std::to_string(file % 4)) / "deeper";
        fs::create_directories(folder);
        std::ofstream out(folder / ("f" + std::to_string(file) + ".bin"), std::ios::binary);
        for (int m = 0; m < 16; ++m) {
            for (std::size_t i = 0; i < piece.size(); i += 8) {
                const auto v = random();
                std::copy_n(reinterpret_cast<const char*>(&v), 8, piece.data() + i);
            }
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
    }
    for (int i = 0; i < 200; ++i) std::ofstream(root / ("small-" + std::to_string(i) + ".txt")) << "small file " << i;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
    const auto work = fs::temp_directory_path() / ("tulv-pack-bench-" + std::to_string(::getpid()));
    const auto tree = work / "Tree";
    make_tree(tree, mib);
    std::uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tree))
        if (entry.is_regular_file()) bytes += entry.file_size();

    std::vector<double> ours, floor;
    for (int round = 0; round < rounds; ++round) {
        fs::remove(work / "ours.zip");
        tulv::Cancellation never;
        auto start = std::chrono::steady_clock::now();
        const auto outcome = tulv::drops::pack_folder_zip(tree, "Tree", work / "ours.zip", never);
        const Seconds took_ours = std::chrono::steady_clock::now() - start;
        if (!outcome.has_value()) {
            std::fprintf(stderr, "packing failed\n");
            return 1;
        }
        ours.push_back(static_cast<double>(bytes) / 1e6 / took_ours.count());

        fs::remove(work / "zip.zip");
        const auto command = "cd '" + work.string() + "' && zip -0 -r -q zip.zip Tree";
        start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "zip failed\n");
            return 1;
        }
        const Seconds took_zip = std::chrono::steady_clock::now() - start;
        floor.push_back(static_cast<double>(bytes) / 1e6 / took_zip.count());
        std::printf("round %d: packing %.1f MB/s, zip -0 %.1f MB/s\n", round + 1, ours.back(), floor.back());
    }
    std::printf("%.0f MB of files; medians: packing %.1f MB/s, zip -0 %.1f MB/s, ratio %.2f\n",
                static_cast<double>(bytes) / 1e6, median(ours), median(floor), median(ours) / median(floor));
    fs::remove_all(work);
    return 0;
}
