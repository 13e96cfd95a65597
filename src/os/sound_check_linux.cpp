#include "os/sound_check_linux.h"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "os/now_playing_linux.h"
#include "os/sound_check.h"

namespace tulv::os::sound_check {
namespace {

using Clock = std::chrono::steady_clock;

struct LoopFree {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextEnd {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct StreamEnd {
    void operator()(pa_stream* stream) const {
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
};

// One conversation with the server on a main loop of our own, every wait
// bounded by the check's deadline.
class Session {
public:
    explicit Session(Clock::time_point deadline) : m_deadline(deadline) {}

    Result<> connect(const std::optional<std::string>& server) {
        if (!m_loop) return fail("PulseAudio: 无法创建事件循环");
        m_context.reset(pa_context_new(pa_mainloop_get_api(m_loop.get()), "tulv sound check"));
        if (!m_context) return fail("PulseAudio: 无法创建连接");
        if (pa_context_connect(m_context.get(), server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return fail(error_text());
        TRY(run_until([&] {
            const auto state = pa_context_get_state(m_context.get());
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        }));
        if (pa_context_get_state(m_context.get()) != PA_CONTEXT_READY) return fail(error_text());
        return {};
    }

    Result<std::vector<PlayingStream>> streams() {
        struct Listing {
            std::vector<PlayingStream> streams;
            bool done = false;
        } listing;
        auto* op = pa_context_get_sink_input_info_list(
            m_context.get(),
            [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
                auto& l = *static_cast<Listing*>(data);
                if (eol || !info) {
                    l.done = true;
                    return;
                }
                PlayingStream s;
                s.index = info->index;
                s.sink = info->sink;
                s.corked = info->corked != 0;
                s.muted = info->mute != 0;
                if (const char* role = pa_proplist_gets(info->proplist, PA_PROP_MEDIA_ROLE)) s.role = role;
                if (const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID)) {
                    char* end = nullptr;
                    const long long value = std::strtoll(pid, &end, 10);
                    if (end && *end == '\0' && value > 0) s.pid = value;
                }
                l.streams.push_back(std::move(s));
            },
            &listing);
        TRY(finish(op, [&] { return listing.done; }));
        return listing.streams;
    }

    // Whether the stream shows a peak above 0 within the peak window.
    Result<bool> peak(const PlayingStream& stream) {
        struct Monitor {
            std::optional<std::uint32_t> source;
            bool done = false;
        } monitor;
        auto* op = pa_context_get_sink_info_by_index(
            m_context.get(), stream.sink,
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto& m = *static_cast<Monitor*>(data);
                if (eol || !info) {
                    m.done = true;
                    return;
                }
                m.source = info->monitor_source;
            },
            &monitor);
        TRY(finish(op, [&] { return monitor.done; }));
        if (!monitor.source) return false;

        // A peak-detecting stream gives one sample per interval: its loudest.
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 100, 1};
        std::unique_ptr<pa_stream, StreamEnd> record(pa_stream_new(m_context.get(), "tulv peak", &spec, nullptr));
        if (!record) return fail(error_text());
        pa_stream_set_monitor_stream(record.get(), stream.index);
        struct Heard {
            bool loud = false;
        } heard;
        pa_stream_set_read_callback(
            record.get(),
            [](pa_stream* s, std::size_t, void* data) {
                auto& h = *static_cast<Heard*>(data);
                const void* bytes = nullptr;
                std::size_t size = 0;
                while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &bytes, &size) == 0) {
                    if (size == 0) break;
                    if (bytes) {
                        const auto* samples = static_cast<const float*>(bytes);
                        for (std::size_t i = 0; i < size / sizeof(float); ++i) h.loud = h.loud || samples[i] > 0.0F;
                    }
                    pa_stream_drop(s);
                }
            },
            &heard);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = sizeof(float);
        const std::string device = std::to_string(*monitor.source);
        const auto flags = pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_record(record.get(), device.c_str(), &attr, flags) < 0) return fail(error_text());
        TRY(run_until([&] {
            const auto state = pa_stream_get_state(record.get());
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        }));
        // The stream ended before it began (its input went away): silent.
        if (pa_stream_get_state(record.get()) != PA_STREAM_READY) return false;
        const auto window_end = std::min(m_deadline, Clock::now() + kPeakWindow);
        (void)run_until([&] { return heard.loud; }, window_end);
        // The window's end is the measurement's, not a server that fell silent.
        m_server_silent = false;
        return heard.loud;
    }

    // Whether the check ended because the server did not answer in time.
    bool server_silent() const { return m_server_silent; }

private:
    template <class Done>
    Result<> finish(pa_operation* op, Done done) {
        if (!op) return fail(error_text());
        auto result = run_until(done);
        pa_operation_cancel(op);
        pa_operation_unref(op);
        return result;
    }

    // Dispatches the server's answers until `done` or the deadline; an error
    // when the deadline came first.
    template <class Done>
    Result<> run_until(Done done, std::optional<Clock::time_point> until = std::nullopt) {
        const auto end = until.value_or(m_deadline);
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now()).count();
            if (left <= 0) {
                m_server_silent = true;
                return fail(std::string(kServerSilent));
            }
            if (pa_mainloop_prepare(m_loop.get(), static_cast<int>(left)) < 0 || pa_mainloop_poll(m_loop.get()) < 0 ||
                pa_mainloop_dispatch(m_loop.get()) < 0)
                return fail("PulseAudio: 事件循环出错");
        }
        return {};
    }

    std::string error_text() const {
        const int code = m_context ? pa_context_errno(m_context.get()) : PA_ERR_UNKNOWN;
        return std::string("PulseAudio: ") + pa_strerror(code);
    }

    Clock::time_point m_deadline;
    bool m_server_silent = false;
    std::unique_ptr<pa_mainloop, LoopFree> m_loop{pa_mainloop_new()};
    std::unique_ptr<pa_context, ContextEnd> m_context;
};

Result<bool> other_sound(Session& session, const PulseOptions& options) {
    TRY(session.connect(options.server));
    const auto listed = TRY(session.streams());
    for (const auto& stream : streams_to_measure(listed, getpid(), read_proc_entry))
        if (TRY(session.peak(stream))) return true;
    return false;
}

struct PulseAnswer {
    Result<bool> heard;
    bool server_silent = false;
};

PulseAnswer ask_pulse(const PulseOptions& options) {
    Session session(Clock::now() + options.limit);
    auto heard = other_sound(session, options);
    return {std::move(heard), session.server_silent()};
}

}  // namespace

Result<bool> pulse_other_sound(const PulseOptions& options) { return ask_pulse(options).heard; }

bool linux_sound_playing() {
    const auto answer = ask_pulse({});
    if (answer.heard && *answer.heard) return true;
    // A server that did not answer in time counts as silence: the players
    // are not asked in its place.
    if (!answer.heard && answer.server_silent) return false;
    const auto players = read_mpris_sessions();
    return players && foreign_player_playing(*players);
}

}  // namespace tulv::os::sound_check
