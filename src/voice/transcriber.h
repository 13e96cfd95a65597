// Speech to text with the engine's transcriber: the recording's check, the
// command line, and one run of the transcriber as a child process at lower
// priority, fed the WAV bytes on standard input, its answer read from
// standard output. A run can be stopped from any thread: the stop kills the
// child's process group at once and the run itself reaps it.
//
// Threads: `run_local_transcriber` on the runtime; `TranscriberStop::stop`
// from anywhere (the GTK thread included: it never waits).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/async.h"
#include "base/guarded.h"
#include "base/result.h"
#include "os/child_process.h"
#include "voice/voice_wav.h"

namespace tulv::voice {

inline constexpr std::size_t kTranscriptBytes = 16384;
inline constexpr std::size_t kTranscriberErrorBytes = 65536;
inline constexpr std::size_t kTranscriptCharacters = 2000;
inline constexpr int kTranscriberNice = 10;
inline constexpr std::chrono::seconds kTranscriberLimit{180};

// The language as the transcriber knows it: the primary subtag of the player
// locale ("zh-CN" gives "zh"); a region tag fails every transcription.
std::string transcriber_language(std::string_view locale);

// Half the logical processors, 1 to 4; 1 when the count is unknown (0).
unsigned transcriber_threads(unsigned logical_processors);

std::vector<std::string> transcriber_args(std::string_view language, unsigned threads);

// The text of a finished run: exit code, UTF-8, trimmed, not empty, not too long.
Result<std::string> read_transcript(const os::Finished& finished);

// The failure of the run's exchange with the engine, in the player's words.
// (A write of the recording that fails is no failure of the exchange: the
// engine's own answer then says how it went.)
std::string_view exchange_failure_text(os::ChildError kind);

// Stops one run: kills its child when there is one, else the child that the
// run starts next is killed as soon as it exists.
class TranscriberStop {
public:
    void stop();
    bool stopped() const;
    // The run's child, while it runs; the run detaches it before it goes.
    void attach(os::Child* child);
    void detach();

private:
    struct State {
        os::Child* child = nullptr;
        bool stopped = false;
    };
    mutable Guarded<State> m_state;
};

struct TranscriberRun {
    std::filesystem::path folder;
    std::string wav;
    std::string language;
    unsigned threads = 1;
    std::chrono::steady_clock::duration limit = kTranscriberLimit;
};

Task<Result<std::string>> run_local_transcriber(os::ChildSpawner& spawner, TranscriberRun run,
                                                std::shared_ptr<TranscriberStop> stop);

}  // namespace tulv::voice
