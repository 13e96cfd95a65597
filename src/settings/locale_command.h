// The command `get_player_i18n`: the player text catalogue for the web
// views, from memory once a catalogue was accepted, else from the cache file
// (with one background refresh from the account service), else from the
// service at `/api/player-i18n`, retried with growing pauses for as long as
// the calling window stays open. Each call is its own task on the shared
// runtime; the store it fills is `settings::locale_store::LocaleState`.
//
// The command `set_player_locale`: the player's choice among the locales
// that catalogue offers. Main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "commands/call.h"
#include "settings/locale_store.h"
#include "log/logger.h"
#include "base/result.h"
#include "net/service_context.h"

namespace tulv::settings::locale_command {

inline constexpr std::string_view kWindowClosed = "玩家窗口已关闭。";
inline constexpr std::string_view kLocaleUnsupported = "不支持所选语言。";
inline constexpr std::string_view kLocaleSaveError = "无法保存玩家语言。";
inline constexpr std::string_view kReadFailed = "无法读取玩家语言配置。";
inline constexpr std::size_t kBodyLimit = 2'097'152;
inline constexpr std::chrono::seconds kRequestLimit{10};

// What a fetch of the catalogue reaches beyond the store: the route, the
// calling window, the pause between attempts, the refresh task and the
// gateway's service. Any thread.
class Fetching {
public:
    virtual ~Fetching() = default;
    // The selected route's base URL, none, or the route table's error.
    virtual Result<std::optional<std::string>> base_url() const = 0;
    // Whether a window with the label still exists.
    virtual Task<bool> window_open(std::string label) const = 0;
    // The pause between attempts.
    virtual Task<void> wait(std::chrono::seconds seconds) const = 0;
    // Starts the refresh task; nothing waits for it.
    virtual void start_refresh(Task<void> task) const = 0;
    // What the gateway's failover and session report reach at the moment of
    // a send; may be none.
    virtual net::ServiceHandle service() const = 0;
};

// What one call needs, drawn from the application (or from a test).
struct Source {
    settings::locale_store::Catalogue& catalogue;
    std::filesystem::path data_dir;
    log::Logger logger;
    Executor pool;
    // Shared with the tasks of the call, the refresh among them.
    std::shared_ptr<const Fetching> fetching;
};

// The seconds to wait after the attempt that failed: 5, 10, ... 30.
unsigned retry_seconds(std::uint32_t attempt);

Task<Result<nlohmann::json>> get_player_i18n(std::shared_ptr<const Source> source, std::string label);
Task<void> refresh_player_i18n(std::shared_ptr<const Source> source);

// The command as the command table calls it.
Task<Result<nlohmann::json>> get_player_i18n_command(commands::Call call);

// Stores the trimmed, lower-cased tag when the catalogue offers it, lets the
// route probe re-choose for it, refreshes the character catalogue when the
// tag changed, and refreshes the tray.
Result<> set_player_locale(const commands::Call& call, std::string locale);

// The player-locale side of the command router, backed by the store; the
// character catalogue's refresh is its owner's.
class CatalogueLocale : public commands::LocaleStore {
public:
    explicit CatalogueLocale(settings::locale_store::Catalogue& catalogue) : m_catalogue(catalogue) {}

    Result<bool> offers(std::string_view tag) override;
    Result<bool> store(const std::string& tag) override;

private:
    settings::locale_store::Catalogue& m_catalogue;
};

}  // namespace tulv::settings::locale_command
