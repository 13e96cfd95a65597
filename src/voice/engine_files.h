// The voice engine's folder: which files it holds on this platform, its
// receipt `runtime.json` (a version and the SHA-256 of every file) and the
// check of every listed file against the receipt. The check reads files in
// 64 KiB pieces and blocks: run it on the blocking pool.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fd.h"
#include "base/result.h"

namespace tulv::voice {

// The engine's file names on one platform. The receipt must list all seven.
struct EngineFileNames {
    std::string_view transcriber;
    std::string_view base_library;
    std::string_view ggml_library;
    std::string_view whisper_library;
    std::string_view cpu_backend;
    std::string_view model;
    std::string_view vad_model;

    std::array<std::string_view, 7> all() const {
        return {transcriber, base_library, ggml_library, whisper_library, cpu_backend, model, vad_model};
    }
};

inline constexpr EngineFileNames kWindowsEngineFiles = {
    "whisper-cli.exe", "ggml-base.dll",       "ggml.dll", "whisper.dll", "ggml-cpu-x64.dll",
    "ggml-base-q5_1.bin", "ggml-silero-v5.1.2.bin"};
inline constexpr EngineFileNames kLinuxEngineFiles = {
    "whisper-cli", "libggml-base.so",    "libggml.so", "libwhisper.so", "libggml-cpu.so",
    "ggml-base-q5_1.bin", "ggml-silero-v5.1.2.bin"};
inline constexpr const EngineFileNames& kEngineFiles = kLinuxEngineFiles;

inline constexpr std::string_view kReceiptFile = "runtime.json";

struct Receipt {
    std::string version;
    // Name to lower-case hexadecimal SHA-256; a repeated name keeps its last digest.
    std::map<std::string, std::string> files;
};

// A listed engine file opened for reading: a regular file in its own right,
// never reached through a symbolic link, which could put any file of the
// system in the engine's place. Closed with the object.
class EngineFile {
public:
    // Fails when the file is missing, unreadable, a link or not a regular file.
    static Result<EngineFile> open(const std::filesystem::path& path);
    int fd() const { return m_fd.get(); }

private:
    explicit EngineFile(UniqueFd fd) : m_fd(std::move(fd)) {}
    UniqueFd m_fd;
};

// Reads `runtime.json`'s text: an object with `version` and `files`, or the
// array [version, files]. Fails with "语音引擎清单损坏。".
Result<Receipt> read_receipt(std::string_view text);

// The listed files to check, in ascending byte order of their names, once the
// receipt names every engine file and only plain file names.
Result<std::vector<std::pair<std::string, std::string>>> files_to_verify(const Receipt& receipt,
                                                                        const EngineFileNames& names = kEngineFiles);

// Hashes each listed file (a regular file in the folder itself, never through
// a symbolic link) and compares it with its digest; the first failure names
// its file.
Result<> verify_runtime_files(const std::filesystem::path& folder,
                              const std::vector<std::pair<std::string, std::string>>& files);

// The whole check of an engine folder: receipt, names, digests.
Result<> verify_engine_folder(const std::filesystem::path& folder);

}  // namespace tulv::voice
