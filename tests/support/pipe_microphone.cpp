#include "support/pipe_microphone.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSource = "tulv_microphone";
// 20 ms a block at 16 kHz.
constexpr std::size_t kBlockSamples = 320;
constexpr auto kBlockTime = 20ms;
// Unread bytes above which a block is not written: two blocks.
constexpr int kBacklogBytes = 2 * kBlockSamples * 2;

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

Result<std::unique_ptr<PipeMicrophone>> PipeMicrophone::start() {
    std::unique_ptr<PipeMicrophone> mic(new PipeMicrophone());
    const auto& dir = mic->m_dir.path();
    const auto log = dir / "pulseaudio.log";
    // --start returns once the daemon answers on its socket. Off the session
    // bus, whose PulseAudio name the shared daemon may hold.
    const std::string daemon =
        "env -u PULSE_SERVER -u DBUS_SESSION_BUS_ADDRESS PULSE_RUNTIME_PATH=" + quoted(dir / "runtime") +
        " pulseaudio --start -n --exit-idle-time=-1 --use-pid-file=no --log-target=file:" + quoted(log) +
        " --load='module-native-protocol-unix socket=" + (dir / "native").string() + " auth-anonymous=1'" +
        " --load='module-null-sink sink_name=tulv_null' --load=module-always-sink" +
        " --load='module-pipe-source source_name=" + kSource + " file=" + (dir / "microphone").string() +
        " format=s16le rate=16000 channels=1' 2>/dev/null";
    if (std::system(daemon.c_str()) != 0) return fail("PulseAudio did not start: " + read_text(log));
    mic->m_daemon = true;
    const std::string default_source = "PULSE_SERVER=" + mic->server() + " pactl set-default-source " + kSource;
    if (std::system(default_source.c_str()) != 0) return fail(std::string("the pipe source is not the default"));
    // The source holds the pipe open for reading, so this open does not fail.
    const int pipe = ::open((dir / "microphone").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (pipe < 0) return fail(std::string("the microphone's pipe does not open"));
    mic->m_feeder = std::jthread([raw = mic.get(), pipe](const std::stop_token& stop) { raw->feed(stop, pipe); });
    return mic;
}

PipeMicrophone::~PipeMicrophone() {
    if (m_feeder.joinable()) {
        m_feeder.request_stop();
        m_feeder.join();
    }
    end_daemon();
}

void PipeMicrophone::end_daemon() const {
    if (!m_daemon) return;
    const std::string exit = "PULSE_SERVER=" + server() + " pactl exit >/dev/null 2>&1";
    (void)std::system(exit.c_str());
}

std::string PipeMicrophone::server() const { return "unix:" + (m_dir.path() / "native").string(); }

void PipeMicrophone::say(const std::vector<std::int16_t>& samples) {
    std::lock_guard lock(m_mutex);
    m_words.insert(m_words.end(), samples.begin(), samples.end());
}

bool PipeMicrophone::said() const {
    std::lock_guard lock(m_mutex);
    return m_words.empty();
}

void PipeMicrophone::feed(const std::stop_token& stop, int pipe) {
    std::vector<std::int16_t> block(kBlockSamples);
    auto due = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
        int unread = 0;
        if (::ioctl(pipe, FIONREAD, &unread) == 0 && unread <= kBacklogBytes) {
            {
                std::lock_guard lock(m_mutex);
                const std::size_t taken = std::min(kBlockSamples, m_words.size());
                std::copy_n(m_words.begin(), taken, block.begin());
                std::fill(block.begin() + static_cast<std::ptrdiff_t>(taken), block.end(), std::int16_t{0});
                m_words.erase(m_words.begin(), m_words.begin() + static_cast<std::ptrdiff_t>(taken));
            }
            // Below the backlog the whole block fits: a pipe holds far more.
            (void)::write(pipe, block.data(), block.size() * sizeof(std::int16_t));
        }
        due += kBlockTime;
        std::this_thread::sleep_until(due);
    }
    ::close(pipe);
}

}  // namespace tulv::testing
