// A microphone for the tests in which the real program records: a PulseAudio
// daemon of its own whose default source is a pipe (16 kHz mono 16-bit),
// which this object feeds at the pace of real time with silence and with
// what a test gives it to say. A program started with PULSE_SERVER set to
// `server()` records from it. Not the daemon that scripts/with-audio shares
// among the tests: what one test says must reach no other test's recorder.
//
// Nobody may be recording: the pipe then fills, so a block is only written
// while at most a few are still unread (the rest is lost, as a microphone
// nobody listens to loses its sound) and the words wait their turn; a
// recorder that starts later hears no stale second of silence first.
// Main thread of the test; the feeding runs on a thread of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "support/test_helpers.h"

namespace tulv::testing {

class PipeMicrophone {
public:
    static Result<std::unique_ptr<PipeMicrophone>> start();
    // Stops the feeding and the daemon.
    ~PipeMicrophone();
    PipeMicrophone(const PipeMicrophone&) = delete;
    PipeMicrophone& operator=(const PipeMicrophone&) = delete;

    // "unix:<socket>", for PULSE_SERVER.
    std::string server() const;
    // Heard after what is queued already; silence around it.
    void say(const std::vector<std::int16_t>& samples);
    // Whether everything given to `say` has gone into the pipe.
    bool said() const;

private:
    PipeMicrophone() = default;
    void feed(const std::stop_token& stop, int pipe);
    void end_daemon() const;

    TempDir m_dir;
    mutable std::mutex m_mutex;
    std::deque<std::int16_t> m_words;
    bool m_daemon = false;
    std::jthread m_feeder;
};

}  // namespace tulv::testing
