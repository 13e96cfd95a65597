#include "log/writer.h"

#include <fcntl.h>
#include <pthread.h>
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

#include "log/upload.h"

namespace tulv::log {
namespace {

namespace fs = std::filesystem;

// A writer that found nothing to do for this long closes its files, so that
// folders deleted meanwhile (and their space) are let go.
constexpr auto kIdleClose = std::chrono::seconds(2);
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

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }
    void reset() {
        if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// One module's current file as a writer holds it: open between lines, with
// its size known so the size test needs no look at the disk per line.
class ModuleFile {
public:
    ModuleFile(fs::path dir, LogModule module) : m_dir(std::move(dir)), m_module(module) {}

    // Looks at the path again: someone else may have appended to the file,
    // rotated it away or deleted the folder since the last line.
    void refresh() {
        struct stat st{};
        if (::stat(current_path(m_dir, m_module).c_str(), &st) != 0) {
            m_fd.reset();
            m_size.reset();  // no file: no size test, the open creates it
            return;
        }
        if (m_fd && (st.st_dev != m_dev || st.st_ino != m_ino)) m_fd.reset();
        m_size = static_cast<std::uint64_t>(st.st_size);
    }

    // Appends the line, rotating first when it would take the file past the
    // limit. A failure drops the line.
    std::error_code append(const std::string& line, std::uint64_t limit) {
        if (m_size && *m_size + line.size() > limit) {
            if (auto ec = rotate(m_dir, m_module)) return ec;
            m_fd.reset();
            m_size.reset();
        }
        if (!m_fd) {
            if (auto ec = open()) return ec;
        }
        for (std::size_t done = 0; done < line.size();) {
            const ssize_t n = ::write(m_fd.get(), line.data() + done, line.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                const auto ec = last_error();
                m_fd.reset();  // measured anew on the next open
                return ec;
            }
            done += static_cast<std::size_t>(n);
            *m_size += static_cast<std::uint64_t>(n);
        }
        return {};
    }

private:
    std::error_code open() {
        std::error_code ec;
        fs::create_directories(m_dir, ec);
        if (ec) return ec;
        Descriptor fd(::open(current_path(m_dir, m_module).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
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
    Descriptor m_fd;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    std::optional<std::uint64_t> m_size;
};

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
    bool empty() const { return m_files.empty(); }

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
        return;
    }
    m_queued_bytes += line.text.size();
    m_queue.push_back(std::move(line));
    ++m_submitted;
    // A busy thread looks at the queue again before it waits: only an idle
    // one needs the (system-call) wake-up.
    if (m_idle) m_wake.notify_one();
}

bool LogWriter::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    if (m_finished || std::this_thread::get_id() == m_thread_id) return true;
    const std::uint64_t target = m_submitted;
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

void LogWriter::run() {
    pthread_setname_np(pthread_self(), "log-writer");
    Files files;
    std::vector<QueuedLine> batch;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_idle = true;
        auto has_work = [&] { return !m_queue.empty() || !m_drops.empty() || m_stopping; };
        bool woken = true;
        if (files.empty()) {
            m_wake.wait(lock, has_work);
        } else {
            woken = m_wake.wait_for(lock, kIdleClose, has_work);
        }
        m_idle = false;
        if (!woken) {
            lock.unlock();
            files.close_all();
            lock.lock();
            continue;
        }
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
                                            WriteMode::WithUpload));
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
    // logger's file lock and one look at the disk.
    for (std::size_t begin = 0; begin < batch.size();) {
        const QueuedLine& first = batch[begin];
        std::size_t end = begin + 1;
        while (end < batch.size() && batch[end].logger == first.logger && batch[end].module == first.module) ++end;
        auto state = first.logger->write_state.lock_ignoring_poison();
        ModuleFile& file = files.get(first.logger->log_dir, first.module);
        file.refresh();
        for (; begin < end; ++begin)
            remember_outcome(*state, first.module, file.append(batch[begin].text, first.logger->file_limit));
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
        remember_outcome(state, module, file.append(line, logger.file_limit));
    };
    if (wait == Wait::yes) {
        write(*logger.write_state.lock_ignoring_poison());
    } else if (auto state = logger.write_state.try_lock()) {
        write(**state);
    }
}

}  // namespace tulv::log
