#include "voice/web_permissions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>

#include "voice/context.h"
#include "core/core.h"
#include "shell/pages.h"
#include "shell/config.h"
#include "base/atomic_write.h"
#include "base/record_json.h"
#include "base/read_file.h"
#include "shell/permission_request.h"

namespace tulv::voice {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::size_t kStoreLimit = 64 * 1024;
constexpr std::string_view kMicrophone = "microphone";
constexpr std::string_view kAllow = "allow";
constexpr std::string_view kUnreadable = "无法读取网页权限记录：";

// The failure with its cause. Built by appending: GCC 12 at -O1 warns
// falsely (array-bounds) on `std::string(kUnreadable) + "…"` here.
std::unexpected<std::string> unreadable(std::string_view cause) {
    std::string text(kUnreadable);
    text.append(cause);
    return fail(std::move(text));
}

Result<std::vector<WebPermissions::Entry>> load(const fs::path& file) {
    auto text = read_file_if_present(file, kStoreLimit);
    if (!text) return unreadable(text.error());
    if (!*text) return std::vector<WebPermissions::Entry>{};
    return parse_web_permissions(**text);
}

}  // namespace

Result<std::vector<WebPermissions::Entry>> parse_web_permissions(std::string_view text) {
    auto parsed = json_io::parse_strict(text);
    if (!parsed) return unreadable(parsed.error());
    if (!parsed->is_array()) return unreadable("不是列表。");
    std::vector<WebPermissions::Entry> entries;
    for (const auto& entry : *parsed) {
        if (!entry.is_object()) return unreadable("列表项不是对象。");
        auto read = record::read_value<WebPermissions::Entry>(entry);
        if (!read || read->kind.empty() || read->origin.empty() || read->state.empty())
            return unreadable("列表项缺少 kind、origin 或 state。");
        entries.push_back(std::move(*read));
    }
    return entries;
}

WebPermissions::WebPermissions(fs::path file) : m_file(std::move(file)) {
    auto entries = load(m_file);
    auto stored = m_stored.lock_ignoring_poison();
    if (entries)
        stored->entries = std::move(*entries);
    else
        stored->load_error = std::move(entries).error();
}

fs::path WebPermissions::file_in(const fs::path& data_dir) {
    return data_dir / "work" / "app" / "web-permissions.json";
}

bool WebPermissions::microphone_allowed(std::string_view origin) const {
    auto stored = m_stored.lock_ignoring_poison();
    for (const auto& entry : stored->entries)
        if (entry.kind == kMicrophone && shell::same_origin(entry.origin, origin)) return entry.state == kAllow;
    return false;
}

Result<> WebPermissions::allow_microphone(std::string_view origin) {
    // Writers take turns; readers only wait for the swap of the list, never
    // for the disk, since the main thread reads.
    std::lock_guard writing(m_write_mutex);
    std::vector<Entry> next;
    {
        auto stored = m_stored.lock_ignoring_poison();
        if (stored->load_error) return fail(*stored->load_error);
        next = stored->entries;
    }
    const auto same = [&](const Entry& entry) {
        return entry.kind == kMicrophone && shell::same_origin(entry.origin, origin);
    };
    // The first entry of the origin decides; it becomes Allow.
    if (auto first = std::ranges::find_if(next, same); first != next.end())
        first->state = kAllow;
    else
        next.push_back({std::string(kMicrophone), std::string(origin), std::string(kAllow)});
    std::error_code ec;
    fs::create_directories(m_file.parent_path(), ec);
    if (ec) return fail("无法保存网页权限记录：" + ec.message());
    auto written = atomic_write_file(m_file, record::write_json(next));
    if (!written) return fail("无法保存网页权限记录：" + written.error());
    m_stored.lock_ignoring_poison()->entries = std::move(next);
    return {};
}

std::optional<std::string> WebPermissions::load_error() const {
    return m_stored.lock_ignoring_poison()->load_error;
}

void install_permission_answer(Context& ctx) {
    if (auto error = ctx.web_permissions.load_error())
        log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::warn, "web_permissions_unreadable",
                       std::nullopt, json{{"error", *error}});
    ctx.pages.set_permission_handler([&ctx](const shell::PermissionAsk& ask) {
        const bool allowed = ctx.web_permissions.microphone_allowed(shell::config::kAppOrigin);
        return shell::allow_permission_request(ask, allowed);
    });
}

}  // namespace tulv::voice
