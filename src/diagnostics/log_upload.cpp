#include "diagnostics/log_upload.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <sys/utsname.h>

#include "base/atomic_write.h"
#include "base/identity.h"
#include "base/json.h"
#include "base/record_json.h"
#include "base/read_file.h"
#include "base/runtime.h"
#include "base/gather.h"
#include "log/upload.h"
#include "net/gateway.h"
#include "net/http_client.h"

namespace tulv::diagnostics::log_upload {
namespace {

namespace gw = net::gateway;
namespace upload = log::upload;
using nlohmann::json;

// The text a record is known by in memory and in the file.
std::string record_key(const Record& record) { return json_io::write_compact(record); }

// The file's non-empty lines, oldest first, as written. An absent file has
// none. The file is only ever written with compact records, so a line is its
// record's key; what does not parse is found by the merge.
Result<std::vector<std::string>> read_lines(const std::filesystem::path& path) {
    auto text = read_file_if_present(path);
    if (!text) return std::unexpected(std::move(text).error());
    std::vector<std::string> lines;
    if (!*text) return lines;
    std::string_view rest = **text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto piece = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!piece.empty()) lines.emplace_back(piece);
    }
    return lines;
}

// Writes the lines, dropping whole oldest lines past the bound; no lines
// removes the file.
Result<> write_lines(const std::filesystem::path& path, std::vector<std::string> lines) {
    std::size_t bytes = 0;
    for (const auto& line : lines) bytes += line.size() + 1;
    std::size_t first = 0;
    while (bytes > kPendingLimit && first < lines.size()) bytes -= lines[first++].size() + 1;
    if (first == lines.size()) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return {};
    }
    std::string text;
    text.reserve(bytes);
    for (std::size_t i = first; i < lines.size(); ++i) {
        text += lines[i];
        text += '\n';
    }
    std::error_code made;
    std::filesystem::create_directories(path.parent_path(), made);
    return atomic_write_file(path, text);
}

// Counts of texts, taken one at a time.
using Counts = std::map<std::string, std::size_t, std::less<>>;

bool take_one(Counts& counts, const std::string& key) {
    const auto found = counts.find(key);
    if (found == counts.end()) return false;
    if (--found->second == 0) counts.erase(found);
    return true;
}

std::vector<Record> take_overflow() {
    auto queue = upload::upload_queue_lock();
    std::vector<Record> out(std::make_move_iterator(queue->overflow.begin()),
                            std::make_move_iterator(queue->overflow.end()));
    queue->overflow.clear();
    return out;
}

std::vector<Record> take_batch() {
    auto queue = upload::upload_queue_lock();
    const auto count = std::min(queue->records.size(), kBatchLimit);
    std::vector<Record> batch(std::make_move_iterator(queue->records.begin()),
                              std::make_move_iterator(queue->records.begin() + static_cast<std::ptrdiff_t>(count)));
    queue->records.erase(queue->records.begin(), queue->records.begin() + static_cast<std::ptrdiff_t>(count));
    return batch;
}

// A batch out of the queue. Whatever ends its task before it settled (an
// abort at the exit bound, an exception) puts it back, so the exit flush
// still finds it.
struct InFlight {
    std::vector<Record> batch;
    bool settled = false;

    explicit InFlight(std::vector<Record> taken) : batch(std::move(taken)) {}
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    ~InFlight() {
        if (!settled) requeue();
    }
    void requeue() {
        settled = true;
        auto cut = requeue_log_batch(std::move(batch));
        if (cut.empty()) return;
        auto queue = upload::upload_queue_lock();
        for (auto& record : cut) queue->overflow.push_back(std::move(record));
    }
};

std::string first_line_value(std::string_view text, std::string_view key) {
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
        line.remove_prefix(key.size() + 1);
        if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') && line.back() == line.front())
            line = line.substr(1, line.size() - 2);
        return std::string(line);
    }
    return {};
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

DeviceFacts read_device_facts() {
    std::optional<std::string> version;
    if (auto release = read_file("/etc/os-release", 65'536))
        if (auto found = os_release_version(*release)) version = std::move(found);
    std::optional<std::string> kernel;
    if (utsname names{}; ::uname(&names) == 0) kernel = names.release;
    std::string model;
    if (auto product = read_file("/sys/class/dmi/id/product_name", 4'096)) model = trimmed(std::move(*product));
    return {os_text(version, kernel), std::move(model)};
}

std::string dropped_text(std::size_t lines) {
    return "待上传日志中有 " + std::to_string(lines) + " 行不是有效记录，已丢弃。";
}

}  // namespace

std::filesystem::path pending_logs_path(const std::filesystem::path& data_dir) {
    return data_dir / "work" / "logs" / "upload-pending.jsonl";
}

std::optional<std::string> os_release_version(std::string_view os_release) {
    auto value = first_line_value(os_release, "VERSION_ID");
    if (value.empty()) return std::nullopt;
    return value;
}

std::string os_text(std::optional<std::string_view> version_id, std::optional<std::string_view> kernel_release) {
    std::string out = "Linux";
    if (version_id && !version_id->empty()) out += " " + std::string(*version_id);
    if (kernel_release && !kernel_release->empty()) out += " (" + std::string(*kernel_release) + ")";
    return out;
}

const DeviceFacts& device_facts() {
    // A function-local static: concurrent first users wait for the one read.
    static const DeviceFacts facts = read_device_facts();
    return facts;
}

json upload_body(const DeviceFacts& facts, std::string_view install_id, const std::vector<Record>& batch) {
    json device = {{"appVersion", identity::kAppVersion}, {"build", identity::kAppVersion},
                   {"buildType", "release"},             {"installId", install_id},
                   {"model", facts.model},               {"os", facts.os},
                   {"platform", "linux"}};
    return {{"device", std::move(device)}, {"entries", batch}};
}

std::function<void(std::shared_ptr<void>)> panic_pass_starter(Uploader& uploader, Executor executor) {
    return [&uploader, executor](std::shared_ptr<void> alive) {
        auto pass = [](Uploader& from, std::shared_ptr<void> held) -> Task<void> {
            co_await from.upload_logs();
            held.reset();
        };
        spawn(executor, pass(uploader, std::move(alive)), "panic_upload");
    };
}

std::vector<Record> requeue_log_batch(std::vector<Record> batch) {
    std::vector<Record> cut;
    auto queue = upload::upload_queue_lock();
    for (auto it = batch.rbegin(); it != batch.rend(); ++it) queue->records.push_front(std::move(*it));
    while (queue->records.size() > upload::kQueueLimit) {
        cut.push_back(std::move(queue->records.back()));
        queue->records.pop_back();
    }
    std::reverse(cut.begin(), cut.end());
    return cut;
}

// ---- The pending file ----

struct PendingFile::State {
    // Lines of the file that are in memory (queued or in a batch).
    Counts held;
    // Every readable line of the file is held: a merge has nothing to read.
    bool all_in_memory = false;
};

PendingFile::PendingFile(std::filesystem::path data_dir, log::Logger logger)
    : m_path(pending_logs_path(data_dir)),
      m_logger(std::move(logger)),
      m_state(std::make_unique<Guarded<State>>()) {}

PendingFile::~PendingFile() = default;

void PendingFile::merge_into_queue() {
    std::size_t dropped = 0;
    {
        auto state = m_state->lock_ignoring_poison();
        if (state->all_in_memory) return;
        {
            // A full queue takes nothing: the file is not read for it.
            auto queue = upload::upload_queue_lock();
            if (queue->records.size() >= upload::kQueueLimit) return;
        }
        auto lines = read_lines(m_path);
        if (!lines) return;
        Counts in_memory = state->held;
        std::vector<std::pair<std::string, Record>> fresh;
        // A record written in another form than ours (by hand, by another
        // writer) is kept, but in our compact form: only that can be matched
        // to its record when it settles. A line that is no record leaves.
        // Either rewrites the file.
        std::vector<std::string> kept;
        bool rewrite = false;
        for (auto& line : *lines) {
            if (take_one(in_memory, line)) {
                kept.push_back(std::move(line));
                continue;
            }
            auto parsed = tulv::record::read_json<nlohmann::json>(line, tulv::record::RepeatedKeys::later_wins);
            if (!parsed || !parsed->is_object()) {
                ++dropped;
                rewrite = true;
                continue;
            }
            auto key = record_key(*parsed);
            rewrite = rewrite || key != line;
            fresh.emplace_back(key, std::move(*parsed));
            kept.push_back(std::move(key));
        }
        if (rewrite) (void)write_lines(m_path, std::move(kept));

        auto queue = upload::upload_queue_lock();
        const auto room = upload::kQueueLimit - std::min(queue->records.size(), upload::kQueueLimit);
        const auto count = std::min(room, fresh.size());
        for (std::size_t i = count; i-- > 0;) {
            ++state->held[fresh[i].first];
            queue->records.push_front(std::move(fresh[i].second));
        }
        state->all_in_memory = count == fresh.size();
        if (state->all_in_memory) queue->pending_loaded = true;
    }
    // After the lock, as every log of the file: what left the file unread is
    // said once.
    if (dropped > 0)
        log::write_log_record(m_logger, log::LogModule::app, log::LogLevel::warn, "log_upload_pending_failed",
                              std::nullopt, json{{"error", dropped_text(dropped)}}, log::WriteMode::file_only);
}

void PendingFile::settle(const std::vector<Record>& batch) {
    auto state = m_state->lock_ignoring_poison();
    Counts leaving;
    for (const auto& record : batch) {
        auto key = record_key(record);
        if (take_one(state->held, key)) ++leaving[std::move(key)];
    }
    if (leaving.empty()) return;
    auto lines = read_lines(m_path);
    // Unreadable now: the lines stay and a later pass may send them again.
    if (!lines) return;
    std::vector<std::string> kept;
    kept.reserve(lines->size());
    for (auto& line : *lines)
        if (!take_one(leaving, line)) kept.push_back(std::move(line));
    (void)write_lines(m_path, std::move(kept));
}

void PendingFile::keep(const std::vector<Record>& batch) {
    std::optional<std::string> failure;
    {
        auto state = m_state->lock_ignoring_poison();
        std::vector<std::string> added;
        for (const auto& record : batch) {
            auto key = record_key(record);
            if (!take_one(state->held, key)) added.push_back(std::move(key));
        }
        if (!batch.empty()) state->all_in_memory = false;
        if (added.empty()) return;
        // An unreadable file is replaced by the new records.
        auto lines = read_lines(m_path);
        std::vector<std::string> all;
        if (lines)
            for (auto& line : *lines) all.push_back(std::move(line));
        for (auto& line : added) all.push_back(std::move(line));
        if (auto written = write_lines(m_path, std::move(all)); !written) failure = written.error();
    }
    // After the lock: the log's own work never waits behind the file.
    if (failure)
        log::write_log_record(m_logger, log::LogModule::app, log::LogLevel::warn, "log_upload_pending_failed",
                              std::nullopt, json{{"error", *failure}}, log::WriteMode::file_only);
}

// ---- The uploader ----

namespace {

class SteadyTiming final : public Timing {
public:
    Task<void> sleep(std::chrono::steady_clock::duration wait) override { return sleep_for(wait); }
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void at(std::string_view) override {}
};

}  // namespace

Timing& steady_timing() {
    static SteadyTiming timing;
    return timing;
}

Uploader::Uploader(Wiring wiring) : m_wiring(std::move(wiring)), m_pending(m_wiring.data_dir, m_wiring.logger) {}

void Uploader::log_warn(std::string_view event, json data) const {
    log::write_log_record(m_wiring.logger, log::LogModule::app, log::LogLevel::warn, event, std::nullopt,
                          std::move(data), log::WriteMode::file_only);
}

void Uploader::at(std::string_view moment) const {
    m_wiring.timing.at(moment);
}

Task<void> Uploader::upload_logs() {
    upload::upload_queue_lock()->last_pass = m_wiring.timing.now();
    auto overflow = take_overflow();
    auto merge = [this, &overflow] {
        if (!overflow.empty()) m_pending.keep(overflow);
        m_pending.merge_into_queue();
    };
    co_await blocking(m_wiring.blocking, std::move(merge));
    at("merged");
    // A kept batch's file lines could be merged again at once: after one,
    // the rest of the file waits for the next pass.
    bool all_reached = true;
    for (;;) {
        // Records the cap pushed out meanwhile are kept before they pile up.
        if (auto pushed = take_overflow(); !pushed.empty()) {
            auto keep = [this, &pushed] { m_pending.keep(pushed); };
            co_await blocking(m_wiring.blocking, std::move(keep));
        }
        auto batch = take_batch();
        if (batch.empty()) {
            if (!all_reached || upload::upload_queue_lock()->pending_loaded) co_return;
            auto more = [this] { m_pending.merge_into_queue(); };
            co_await blocking(m_wiring.blocking, std::move(more));
            batch = take_batch();
            if (batch.empty()) co_return;
        }
        const auto end = co_await send_batch(std::move(batch));
        if (end == BatchEnd::stop) co_return;
        if (end == BatchEnd::kept) all_reached = false;
    }
}

Task<Uploader::BatchEnd> Uploader::send_batch(std::vector<Record> taken) {
    InFlight flight(std::move(taken));
    const auto entries = flight.batch.size();
    auto settle = [this, &flight]() -> Task<void> {
        flight.settled = true;
        auto work = [this, &flight] { m_pending.settle(flight.batch); };
        co_await blocking(m_wiring.blocking, std::move(work));
    };
    auto keep_batch = [this, &flight]() -> Task<void> {
        flight.settled = true;
        auto work = [this, &flight] { m_pending.keep(flight.batch); };
        co_await blocking(m_wiring.blocking, std::move(work));
        at("kept");
    };

    const auto service = m_wiring.destination.service();
    if (!service) co_return BatchEnd::stop;
    const auto base = gw::service_url(*service);
    if (!base || !*base) co_return BatchEnd::stop;
    const auto saved = gw::service_credentials(*service);
    if (!saved) co_return BatchEnd::stop;
    auto token = gw::check_token(*saved);
    if (!token) co_return BatchEnd::stop;

    std::string install_id = co_await m_wiring.destination.install_id();
    auto read_facts = [] { return &device_facts(); };
    const auto* facts = co_await blocking(m_wiring.blocking, std::move(read_facts));
    auto request = gw::service_post(service->service_http, **base + "/api/diagnostics/logs");
    gw::set_bearer(request, std::move(*token));
    request.timeout = kRequestLimit;
    gw::request_json(request, upload_body(*facts, install_id, flight.batch));
    auto answer = co_await gw::gateway_send(service, std::move(request));
    at("sent");
    if (!answer) {
        log_warn("log_upload_failed", json{{"error", answer.error().text}, {"entries", entries}});
        co_await keep_batch();
        co_return BatchEnd::kept;
    }
    const auto status = answer->status();
    std::optional<std::string> signature_code;
    if (status == 401) {
        auto body = co_await gw::read_limited_body(*answer, kRejectBodyLimit);
        signature_code = gw::signature_error_code(body ? *body : std::string());
    }
    if (status >= 200 && status <= 299) {
        co_await settle();
        co_return BatchEnd::next;
    }
    if (status >= 500 && status <= 599) {
        log_warn("log_upload_failed", json{{"status", status}, {"entries", entries}});
        co_await keep_batch();
        co_return BatchEnd::kept;
    }
    if (status == 403 || (status == 401 && !signature_code)) co_return BatchEnd::stop;
    log_warn("log_upload_rejected", json{{"status", status}, {"entries", entries}});
    co_await settle();
    co_return BatchEnd::next;
}

Task<void> Uploader::log_upload_loop() {
    upload::upload_queue_lock()->last_pass = m_wiring.timing.now();
    for (bool first = true;; first = false) {
        co_await m_wiring.timing.sleep(kCheckEvery);
        bool due = false;
        {
            auto queue = upload::upload_queue_lock();
            // A pending file left by an earlier run is merged at the first
            // check, even when nothing was logged yet.
            due = first && !queue->pending_loaded;
            const auto waiting = queue->records.size();
            if (waiting >= kBatchLimit)
                due = true;
            else if (waiting > 0)
                due = due || !queue->last_pass ||
                      std::chrono::duration_cast<std::chrono::seconds>(m_wiring.timing.now() - *queue->last_pass) >=
                          kPassAfter;
            // The cap pushed records out: they go to the file without delay.
            due = due || !queue->overflow.empty();
        }
        if (due) co_await upload_logs();
    }
}

Task<void> Uploader::flush_log_upload(std::chrono::steady_clock::duration pass_limit) {
    std::vector<Task<void>> pass;
    pass.push_back(upload_logs());
    co_await gather(std::move(pass), pass_limit);
    std::vector<Record> left = take_overflow();
    {
        auto queue = upload::upload_queue_lock();
        for (auto& record : queue->records) left.push_back(std::move(record));
        queue->records.clear();
    }
    if (left.empty()) co_return;
    auto keep = [this, &left] { m_pending.keep(left); };
    co_await blocking(m_wiring.blocking, std::move(keep));
    at("flushed");
}

}  // namespace tulv::diagnostics::log_upload
