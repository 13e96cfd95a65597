#include "log/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>

#include "base/source_place.h"
#include "base/threads.h"
#include "base/fd.h"
#include "log/upload.h"

namespace tulv::log {
namespace {

namespace fs = std::filesystem;

// While lines come, the thread looks for more this often; after `kPollFor`
// without any it sleeps until woken, and after `kCloseAfter` it closes its
// files (so folders deleted meanwhile, and their space, are let go). The
// poll is short: a program that logs a line every few seconds would
// otherwise keep the thread waking 200 times a second.
constexpr auto kPoll = std::chrono::milliseconds(5);
constexpr auto kPollFor = std::chrono::milliseconds(50);
constexpr auto kCloseAfter = std::chrono::seconds(1);
// More module files than this open at once (many loggers on many folders,
// as in tests) closes them all before opening another.
constexpr std::size_t kMaxOpenFiles = 16;

std::error_code last_error() { return {errno, std::generic_category()}; }

fs::path copy_path(const fs::path& dir, LogModule module, int number) {
    return dir / (std::string(module_text(module)) + "." + std::to_string(number) + ".jsonl");
}

fs::path current_path(const fs::path& dir, LogModule module) {
    return dir / (std::string(module_text(module)) + ".jsonl");
}

std::error_code rotate(const fs::path& dir, LogModule module) {
    std::error_code ec;
    if (fs::exists(copy_path(dir, module, 3))) fs::remove(copy_path(dir, module, 3), ec);
    if (ec) return ec;
    for (int n = 2; n >= 1; --n) {
        if (!fs::exists(copy_path(dir, module, n))) continue;
        fs::rename(copy_path(dir, module, n), copy_path(dir, module, n + 1), ec);
        if (ec) return ec;
    }
    fs::rename(current_path(dir, module), copy_path(dir, module, 1), ec);
    return ec;
}

void remember_outcome(WriteState& state, LogModule module, std::error_code ec) {
    if (!ec) {
        state.last_failures.erase(module);
        return;
    }
    const std::string message = std::string(kWriteFailed) + ec.message();
    auto it = state.last_failures.find(module);
    if (it == state.last_failures.end() || it->second != message) {
        std::fputs((message + "\n").c_str(), stderr);
        std::fflush(stderr);
    }
    state.last_failures[module] = message;
}

// One module's current file as a writer holds it: open between lines, its
// size known so the size test needs no look at the disk per line, and the
// lines of a run gathered into as few writes as the size limit allows.
// Every outcome (a write, a failed rotation) goes to the logger's failure
// memory; a failure drops the lines it concerns.
class ModuleFile {
public:
    ModuleFile(fs::path dir, LogModule module) : m_dir(std::move(dir)), m_module(module) {}

    // Looks at the path again: someone else may have appended to the file,
    // rotated it away or deleted the folder since the last run of lines.
    void refresh() {
        struct stat st{};
        if (::stat(current_path(m_dir, m_module).c_str(), &st) != 0) {
            m_fd.reset();
            m_size.reset();  // no file: no size test, the open creates it
            m_tail = Tail::line_ended;
            return;
        }
        if (m_fd && (st.st_dev != m_dev || st.st_ino != m_ino)) m_fd.reset();
        // A size other than the one this writer left means someone else
        // wrote (or a process died writing): how the file ends is unknown.
        if (m_size != static_cast<std::uint64_t>(st.st_size)) m_tail = Tail::unknown;
        m_size = static_cast<std::uint64_t>(st.st_size);
    }

    // Adds the line to the next write; first writes what is gathered and
    // rotates when the line would take the file past the limit.
    // A file that ends inside a line (a crash mid-write) gets a line feed
    // first, or the record would join the half line and both be lost.
    void append(std::string_view line, std::uint64_t limit, WriteState& state) {
        if (m_tail == Tail::unknown) m_tail = ends_inside_a_line() ? Tail::inside_a_line : Tail::line_ended;
        const std::size_t extra = line.size() + (m_tail == Tail::inside_a_line ? 1 : 0);
        if (passes_limit(extra, limit)) {
            write_gathered(state);
            if (passes_limit(extra, limit)) {
                if (auto ec = rotate(m_dir, m_module)) return remember_outcome(state, m_module, ec);
                m_fd.reset();
                m_size.reset();
                m_tail = Tail::line_ended;
            }
        }
        if (m_tail == Tail::inside_a_line) m_gathered += '\n';
        m_tail = Tail::line_ended;
        m_gathered += line;
        if (m_gathered.size() >= kWriteChunk) write_gathered(state);
    }

    void write_gathered(WriteState& state) {
        if (m_gathered.empty()) return;
        const auto ec = write_all(m_gathered);
        // Part of a failed write may have reached the file.
        if (ec) m_tail = Tail::unknown;
        remember_outcome(state, m_module, ec);
        m_gathered.clear();
    }

private:
    static constexpr std::size_t kWriteChunk = 64 * 1024;

    // How the file ends, as far as this writer knows.
    enum class Tail { unknown, line_ended, inside_a_line };

    // True when the file's last byte is not a line feed; an empty or missing
    // file (or one that cannot be read) ends no line.
    bool ends_inside_a_line() const {
        UniqueFd fd(::open(current_path(m_dir, m_module).c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st{};
        if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_size == 0) return false;
        char last = '\n';
        return ::pread(fd.get(), &last, 1, st.st_size - 1) == 1 && last != '\n';
    }

    // With no file yet the first line goes in untested, as the file's
    // first line; what is gathered counts as written.
    bool passes_limit(std::size_t extra, std::uint64_t limit) const {
        if (!m_size && m_gathered.empty()) return false;
        return m_size.value_or(0) + m_gathered.size() + extra > limit;
    }

    std::error_code write_all(std::string_view text) {
        if (!m_fd) {
            if (auto ec = open()) return ec;
        }
        if (auto written = tulv::write_all(m_fd.get(), text); !written) {
            m_fd.reset();  // measured anew on the next open
            return {written.error(), std::generic_category()};
        }
        *m_size += text.size();
        return {};
    }

    std::error_code open() {
        std::error_code ec;
        fs::create_directories(m_dir, ec);
        if (ec) return ec;
        UniqueFd fd(::open(current_path(m_dir, m_module).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
        if (!fd) return last_error();
        struct stat st{};
        if (::fstat(fd.get(), &st) != 0) return last_error();
        m_fd = std::move(fd);
        m_dev = st.st_dev;
        m_ino = st.st_ino;
        m_size = static_cast<std::uint64_t>(st.st_size);
        return {};
    }

    fs::path m_dir;
    LogModule m_module;
    UniqueFd m_fd;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    std::optional<std::uint64_t> m_size;
    Tail m_tail = Tail::unknown;
    std::string m_gathered;
};

std::atomic<LogWriter*> g_process_writer{nullptr};

// Ends the process writer's thread while the statics it uses still exist.
struct StopAtExit {
    LogWriter& writer;
    ~StopAtExit() { writer.stop(); }
};

}  // namespace

// The writer thread's open files, by path.
class LogWriter::Files {
public:
    ModuleFile& get(const fs::path& dir, LogModule module) {
        std::string key = current_path(dir, module).native();
        auto it = m_files.find(key);
        if (it != m_files.end()) return it->second;
        if (m_files.size() >= kMaxOpenFiles) m_files.clear();
        return m_files.try_emplace(std::move(key), dir, module).first->second;
    }
    void close_all() { m_files.clear(); }

private:
    std::unordered_map<std::string, ModuleFile> m_files;
};

LogWriter::LogWriter(Capacity capacity) : m_capacity(capacity) {
    m_queue.reserve(std::min<std::size_t>(capacity.lines, 1024));
    m_thread = std::thread([this] { run(); });
    m_thread_id = m_thread.get_id();
}

LogWriter::~LogWriter() { stop(); }

void LogWriter::submit(QueuedLine line) {
    std::unique_lock lock(m_mutex);
    if (m_finished) {
        lock.unlock();
        write_line_now(*line.logger, line.module, line.text, Wait::yes);
        return;
    }
    if (m_queue.size() >= m_capacity.lines || m_queued_bytes + line.text.size() > m_capacity.bytes) {
        auto it = std::ranges::find(m_drops, line.logger, &decltype(m_drops)::value_type::first);
        if (it == m_drops.end()) {
            m_drops.emplace_back(std::move(line.logger), 1);
        } else {
            ++it->second;
        }
        // Only a line larger than the whole byte limit finds an idle thread here.
        if (m_idle) m_wake.notify_one();
        return;
    }
    m_queued_bytes += line.text.size();
    m_queue.push_back(std::move(line));
    ++m_submitted;
    if (m_idle) m_wake.notify_one();
}

bool LogWriter::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    if (m_finished || std::this_thread::get_id() == m_thread_id) return true;
    const std::uint64_t target = m_submitted;
    m_wake.notify_one();  // no need to finish a nap first
    return m_written_cv.wait_for(lock, limit, [&] { return m_written >= target; });
}

void LogWriter::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_wake.notify_one();
    }
    if (m_thread.joinable() && std::this_thread::get_id() != m_thread_id) m_thread.join();
}

bool LogWriter::stopping() {
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

void LogWriter::await_work(std::unique_lock<std::mutex>& lock, Files& files) {
    auto has_work = [&] { return !m_queue.empty() || !m_drops.empty() || m_stopping; };
    // A thread that wrote lately looks at the queue every few milliseconds
    // instead of having each caller wake it: the wake-up is a system call
    // that costs the caller, the GTK thread among them, tens of microseconds
    // on a busy machine. Only a thread idle for a while sleeps until woken,
    // and it lets its files go first.
    const auto idle_since = std::chrono::steady_clock::now();
    while (!has_work() && std::chrono::steady_clock::now() - idle_since < kPollFor)
        m_wake.wait_for(lock, kPoll, has_work);
    if (has_work()) return;
    m_idle = true;
    if (!m_wake.wait_until(lock, idle_since + kCloseAfter, has_work)) {
        lock.unlock();
        files.close_all();
        lock.lock();
        m_wake.wait(lock, has_work);
    }
    m_idle = false;
}

void LogWriter::run() {
    threads::name_this_thread("log-writer");
    mark_thread_start();
    Files files;
    std::vector<QueuedLine> batch;
    std::unique_lock lock(m_mutex);
    for (;;) {
        await_work(lock, files);
        if (m_queue.empty() && m_drops.empty()) break;  // stopping, and everything is written
        batch.swap(m_queue);
        m_queued_bytes = 0;
        auto drops = std::exchange(m_drops, {});
        lock.unlock();

        const std::size_t queued = batch.size();
        try {
            // The queue has room again: the count goes in behind the lines
            // that were queued before the drops.
            for (auto& [logger, count] : drops)
                batch.push_back(format_line(Logger(std::move(logger)), LogModule::app, LogLevel::warn,
                                            "log_lines_dropped", std::nullopt, nlohmann::json{{"count", count}},
                                            WriteMode::with_upload));
            write_batch(files, batch);
        } catch (const std::exception& e) {
            // Only memory can run out here; the batch is lost, the thread goes on.
            std::fputs((std::string(kWriteFailed) + e.what() + "\n").c_str(), stderr);
        }
        batch.clear();

        lock.lock();
        m_written += queued;
        m_written_cv.notify_all();
    }
    m_finished = true;
    m_written_cv.notify_all();
}

void LogWriter::write_batch(Files& files, std::vector<QueuedLine>& batch) {
    // Runs of lines for the same file are written under one hold of their
    // logger's file lock, with one look at the disk and few writes.
    for (std::size_t begin = 0; begin < batch.size();) {
        const QueuedLine& first = batch[begin];
        std::size_t end = begin + 1;
        while (end < batch.size() && batch[end].logger == first.logger && batch[end].module == first.module) ++end;
        auto state = first.logger->write_state.lock_ignoring_poison();
        ModuleFile& file = files.get(first.logger->log_dir, first.module);
        file.refresh();
        for (; begin < end; ++begin) file.append(batch[begin].text, first.logger->file_limit, *state);
        file.write_gathered(*state);
    }
}

LogWriter& process_log_writer() {
    static LogWriter* const writer = [] {
        // The thread may still hand a drop count to the upload queue while
        // statics are destroyed: make sure that queue is built first, so it
        // is destroyed after the thread has ended.
        (void)upload::upload_queue();
        // Never freed: a line logged by a static destroyed after the thread
        // ended still finds the writer, which then writes at once.
        auto* made = new LogWriter();
        g_process_writer = made;
        return made;
    }();
    static const StopAtExit stop_at_exit{*writer};
    return *writer;
}

LogWriter* started_process_log_writer() { return g_process_writer.load(); }

void write_line_now(Logger::Shared& logger, LogModule module, const std::string& line, Wait wait) {
    auto write = [&](WriteState& state) {
        ModuleFile file(logger.log_dir, module);
        file.refresh();
        file.append(line, logger.file_limit, state);
        file.write_gathered(state);
    };
    if (wait == Wait::yes) {
        write(*logger.write_state.lock_ignoring_poison());
    } else if (auto state = logger.write_state.try_lock()) {
        write(**state);
    }
}

}  // namespace tulv::log
