#include "diagnostics/analytics.h"

#include <boost/throw_exception.hpp>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>

#include "account/system_header.h"
#include "base/ascii.h"
#include "base/atomic_write.h"
#include "base/gather.h"
#include "base/hex.h"
#include "base/json.h"
#include "base/record_json.h"
#include "base/read_file.h"
#include "base/utf8.h"
#include "diagnostics/context.h"
#include "log/logger.h"

namespace tulv::diagnostics::analytics {
namespace {

using nlohmann::json;

bool param_key_ok(std::string_view key) {
    return !key.empty() && key.size() <= kMaxParamKeyBytes && ascii::only_alnum_or(key, "_");
}

bool param_value_ok(const json& value) {
    if (value.is_boolean() || value.is_number()) return true;
    return value.is_string() && utf8::length(value.get_ref<const std::string&>()) <= kMaxParamTextLength;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Milliseconds from `from` to `to`; a clock that went back counts as none.
std::uint64_t ms_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

template <class Duration>
std::uint64_t since_epoch(std::chrono::system_clock::time_point at) {
    const auto count = std::chrono::duration_cast<Duration>(at.time_since_epoch()).count();
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

// The value of one `KEY=value` line of an os-release text, quotes removed.
std::optional<std::string> os_release_value(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
        std::string_view value = line.substr(key.size() + 1);
        if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

// The install file: the id this computer reports under; a file of any other
// form gets a new one.
struct InstallFile {
    std::string client_id;
};
BOOST_DESCRIBE_STRUCT(InstallFile, (), (client_id))
constexpr record::Rules json_rules(const InstallFile*) { return {.naming = record::Naming::camel_case}; }

}  // namespace

Result<> check_page_event(std::string_view name, const json& params) {
    if (std::ranges::find(kPageEventNames, name) == std::end(kPageEventNames)) return fail(std::string(kUnknownEvent));
    const auto refuse = [] { return fail(std::string(kInvalidParams)); };
    if (!params.is_object() || params.size() > kMaxParams) return refuse();
    for (const auto& [key, value] : params.items())
        if (!param_key_ok(key) || !param_value_ok(value)) return refuse();
    if (json_io::member(params, "session_id") || json_io::member(params, "engagement_time_msec")) return refuse();
    return {};
}

namespace {

class SystemClocks final : public Clocks {
public:
    std::chrono::steady_clock::time_point monotonic() override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point wall() override { return std::chrono::system_clock::now(); }
};

}  // namespace

Clocks& system_clocks() {
    static SystemClocks clocks;
    return clocks;
}

// ---- The state ----

Analytics::Analytics(Clocks& clocks) : m_clocks(clocks) {
    m_state.lock_ignoring_poison()->session_id = since_epoch<std::chrono::seconds>(m_clocks.wall());
}

bool Analytics::add_event(std::string_view name, const json& params) {
    auto state = m_state.lock_ignoring_poison();
    if (state->off) return false;
    std::uint64_t engaged = 0;
    if (state->foreground_since) {
        const auto now = m_clocks.monotonic();
        engaged = ms_between(*state->foreground_since, now);
        state->foreground_since = now;
    }
    engaged = saturating_add(engaged, std::exchange(state->engaged_ms, 0));
    json event_params = params.is_object() ? params : json::object();
    event_params["session_id"] = state->session_id;
    event_params["engagement_time_msec"] = engaged;
    state->queue.push_back(json{{"name", name},
                                {"params", std::move(event_params)},
                                {"timestampMicros", since_epoch<std::chrono::microseconds>(m_clocks.wall())}});
    if (!state->client_id) {
        while (state->queue.size() > kWaitingEvents) state->queue.pop_front();
        return false;
    }
    return state->queue.size() >= kBatchSize;
}

bool Analytics::focus_changed(std::string_view label, bool focused) {
    auto state = m_state.lock_ignoring_poison();
    const bool was_empty = state->focused.empty();
    if (focused) {
        state->focused.emplace(label);
    } else if (auto it = state->focused.find(label); it != state->focused.end()) {
        state->focused.erase(it);
    }
    if (was_empty == state->focused.empty()) return false;
    if (state->focused.empty()) {
        if (state->foreground_since)
            state->engaged_ms = saturating_add(state->engaged_ms, ms_between(*state->foreground_since, m_clocks.monotonic()));
        state->foreground_since.reset();
        state->background_since = m_clocks.wall();
        return true;
    }
    const auto wall = m_clocks.wall();
    if (const auto away = std::exchange(state->background_since, std::nullopt)) {
        // A clock that went back counts as no time away.
        if (wall > *away && wall - *away >= kSessionGap) state->session_id = since_epoch<std::chrono::seconds>(wall);
    }
    state->foreground_since = m_clocks.monotonic();
    return false;
}

bool Analytics::set_client_id(std::string id) {
    auto state = m_state.lock_ignoring_poison();
    if (state->off) return false;
    state->client_id = std::move(id);
    return state->queue.size() >= kBatchSize;
}

void Analytics::switch_off() {
    auto state = m_state.lock_ignoring_poison();
    state->off = true;
    state->client_id.reset();
    state->queue.clear();
}

bool Analytics::is_off() { return m_state.lock_ignoring_poison()->off; }

std::optional<Outgoing> Analytics::take_queue() {
    auto state = m_state.lock_ignoring_poison();
    if (!state->client_id || state->queue.empty()) return std::nullopt;
    Outgoing out{*state->client_id, {}};
    out.events.assign(std::make_move_iterator(state->queue.begin()), std::make_move_iterator(state->queue.end()));
    state->queue.clear();
    return out;
}

std::size_t Analytics::queued() { return m_state.lock_ignoring_poison()->queue.size(); }

std::uint64_t Analytics::session_id() { return m_state.lock_ignoring_poison()->session_id; }

// ---- Sending ----

Task<void> send_batches(Analytics& analytics, Outbox& outbox) {
    auto taken = analytics.take_queue();
    if (!taken) co_return;
    const json properties = outbox.analytics_user_properties();
    for (std::size_t first = 0; first < taken->events.size(); first += kBatchSize) {
        const std::size_t count = std::min(kBatchSize, taken->events.size() - first);
        json events = json::array();
        for (std::size_t i = first; i < first + count; ++i) events.push_back(std::move(taken->events[i]));
        json body = json::object();
        body["clientId"] = taken->client_id;
        body["events"] = std::move(events);
        body["userProperties"] = properties;
        auto sent = co_await outbox.post_analytics(std::move(body));
        if (!sent) {
            json data = json::object();
            data["error"] = sent.error();
            data["events"] = count;
            outbox.analytics_warning("analytics_batch_dropped", std::move(data));
        }
    }
}

json user_properties(std::string_view app_version, std::string_view os_version, const std::optional<std::string>& locale) {
    return json{{"platform", "desktop"},
                {"app_version", app_version},
                {"os", "Linux"},
                {"os_version", os_version},
                {"locale", locale.value_or("")}};
}

std::string os_version(std::string_view os_release, std::optional<std::string_view> kernel_release) {
    std::string out = os_release_value(os_release, "VERSION_ID").value_or("");
    if (kernel_release) {
        if (!out.empty()) out += ' ';
        out += '(';
        out += *kernel_release;
        out += ')';
    }
    return out;
}

const std::string& this_os_version() {
    static const std::string version = [] {
        const auto release = read_file("/etc/os-release", 65'536);
        const auto kernel = account::kernel_release();
        return os_version(release ? std::string_view(*release) : std::string_view(),
                          kernel ? std::optional<std::string_view>(*kernel) : std::nullopt);
    }();
    return version;
}

// ---- The install id ----

std::string new_install_id() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) boost::throw_with_location(std::runtime_error("random source failed"));
    bytes[6] = static_cast<unsigned char>(0x40 | (bytes[6] & 0x0F));
    bytes[8] = static_cast<unsigned char>(0x80 | (bytes[8] & 0x3F));
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        hex::append(out, bytes[i]);
    }
    return out;
}

Result<std::string> install_client_id(const std::filesystem::path& data_dir) {
    // Guards no value but the file: the analytics start and the log upload
    // may both read it first, and two new ids would leave them disagreeing.
    static std::mutex file_lock;
    const std::lock_guard lock(file_lock);
    const auto path = data_dir / kInstallFile;
    if (const auto bytes = read_file(path, 65'536)) {
        if (const auto file = record::read_json<InstallFile>(*bytes); file && !file->client_id.empty())
            return file->client_id;
    }
    std::string id = new_install_id();
    std::string content = R"({"clientId":)";
    json_io::write_string(id, content);
    content += '}';
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    if (!atomic_write_file(path, content)) return fail(std::string(kInstallIdUnsaved));
    return id;
}

Task<std::string> install_id_or_empty(Executor pool, std::filesystem::path data_dir) {
    auto read_id = [dir = std::move(data_dir)] { return install_client_id(dir); };
    auto id = co_await blocking(pool, std::move(read_id));
    co_return id ? std::move(*id) : std::string();
}

// ---- The program's operations ----

void analytics_event(Context& ctx, std::string_view name, const json& params) {
    if (ctx.analytics.add_event(name, params)) spawn_analytics_send(ctx);
}

void analytics_focus_changed(Context& ctx, std::string_view label, bool focused) {
    if (ctx.analytics.focus_changed(label, focused)) spawn_analytics_send(ctx);
}

void spawn_analytics_send(Context& ctx) {
    ctx.spawn(send_batches(ctx.analytics, ctx.analytics_outbox), "analytics_send");
}

Task<void> start_analytics(Context& ctx) {
    if (ctx.analytics.is_off()) co_return;
    // A named job: a lambda made inside the awaited expression is destroyed
    // twice by this compiler's coroutines.
    auto read_id = [dir = ctx.data_dir] { return install_client_id(dir); };
    auto id = co_await blocking(ctx.blocking_pool, std::move(read_id));
    if (!id) {
        ctx.analytics.switch_off();
        log::log_event(ctx.logger, log::LogModule::app, log::LogLevel::warn, "analytics_off", std::nullopt,
                       json{{"error", id.error()}});
        co_return;
    }
    if (ctx.analytics.set_client_id(std::move(*id))) spawn_analytics_send(ctx);
}

Task<void> flush_analytics(Context& ctx) {
    std::vector<Task<void>> send;
    send.push_back(send_batches(ctx.analytics, ctx.analytics_outbox));
    (void)co_await gather(std::move(send), kFlushLimit);
}

}  // namespace tulv::diagnostics::analytics
