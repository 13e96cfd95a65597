#include "components/update_staging.h"

#include <sys/stat.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/url/parse.hpp>
#include <cerrno>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "account/device.h"
#include "base/atomic_write.h"
#include "base/identity.h"
#include "base/read_file.h"
#include "base/record_json.h"
#include "base/runtime.h"
#include "components/components.h"
#include "components/context.h"
#include "components/release_verify.h"
#include "components/switch_record.h"
#include "components/texts.h"
#include "core/core.h"
#include "log/logger.h"
#include "net/download.h"
#include "net/gateway.h"
#include "shell/pages.h"

namespace tulv::components {
namespace {

namespace fs = std::filesystem;
using namespace boost::asio::experimental::awaitable_operators;

constexpr std::size_t kReleaseAnswerLimit = 64 * 1024;
constexpr int kMaxReleaseRedirects = 10;

fs::path update_folder(const Context& ctx) { return ctx.core.data_dir / kUpdateFolder; }
fs::path archive_path(const Context& ctx, const std::string& version) {
    return update_folder(ctx) / (version + ".zip");
}

std::string running_version(const Context& ctx) {
    const auto& wiring = ctx.components.update_wiring();
    return wiring.version.empty() ? std::string(identity::kAppVersion) : wiring.version;
}

net::ClientConfig release_client_config(std::chrono::seconds limit) {
    net::ClientConfig config;
    config.total_timeout = limit;
    config.default_headers = net::distribution_header();
    return config;
}

Result<std::shared_ptr<net::Client>> client_for(const Context& ctx, const net::ClientConfig& config) {
    const auto& clients = ctx.components.wiring().clients;
    if (!clients) return fail("无法建立下载连接。");
    return clients->make_client(config);
}

std::optional<std::uint64_t> content_length(const net::Response& response) {
    const std::string* text = response.header("content-length");
    if (!text) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

std::string download_failure_text(const net::DownloadFailure& failure) {
    switch (failure.kind) {
        case net::DownloadError::unreachable: return with_cause("更新包下载失败：", failure.transport.text);
        case net::DownloadError::broken: return with_cause("更新包下载中断：", failure.transport.text);
        case net::DownloadError::too_large: return "更新包大小超出限制。";
        case net::DownloadError::not_opened:
        case net::DownloadError::not_written: return with_cause("无法保存更新包：", failure.text);
        case net::DownloadError::bad_redirect:
        case net::DownloadError::too_many_redirects:
        case net::DownloadError::refused: break;
    }
    return "更新包下载失败（HTTP " + std::to_string(failure.status) + "）。";
}

// The reuse test: every condition, or silently a fresh download.
std::optional<ArchiveDigests> reusable_archive(const fs::path& folder, const fs::path& archive, const Release& release,
                                               const std::string& public_key) {
    const auto expected = expected_release_digest(release.url);
    if (!expected) return std::nullopt;
    const auto text = read_file(folder / kStagedMetaFile);
    if (!text) return std::nullopt;
    const auto meta = record::read_json<StagedMeta>(*text);
    if (!meta || meta->version != release.version || meta->sha256 != *expected) return std::nullopt;
    auto digests = digest_file(archive);
    if (!digests || !verify_release_archive(*digests, release, public_key)) return std::nullopt;
    return std::move(*digests);
}

// Ends once the clock passes `deadline`, which may move later meanwhile.
Task<void> wait_past(std::shared_ptr<std::atomic<std::chrono::steady_clock::rep>> deadline) {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        const Clock::time_point at{Clock::duration(deadline->load())};
        const auto now = Clock::now();
        if (now >= at) co_return;
        co_await sleep_for(at - now);
    }
}

Task<Result<ArchiveDigests>> download_release(Context& ctx, const Release& release, fs::path target, bool urgent) {
    using Clock = std::chrono::steady_clock;
    const auto pool = ctx.runtime.blocking_executor();
    // A stalled line ends the download, not its size: the total limit is
    // known only once the answer names the length.
    net::ClientConfig config = release_client_config(kFlowCheckLimit);
    config.total_timeout.reset();
    config.read_timeout = kDownloadSilenceLimit;
    auto client = client_for(ctx, config);
    if (!client) co_return fail(std::move(client).error());
    const auto started = Clock::now();
    auto deadline = std::make_shared<std::atomic<Clock::rep>>((started + kFlowCheckLimit).time_since_epoch().count());
    Digest sha256(Digest::Kind::sha256);
    Digest blake2b(Digest::Kind::blake2b512);
    std::optional<std::uint64_t> length;
    std::optional<std::uint8_t> last_percent = 0;
    net::DownloadPlan plan;
    plan.request = net::build_request(*client, net::Method::get, release.url);
    plan.rules.max_redirects = kMaxReleaseRedirects;
    plan.limit = kMaxReleaseBytes;
    plan.pool = pool;
    plan.open = [&target]() -> Result<std::unique_ptr<net::BodyFile>> {
        return TRY(net::PlainBodyFile::create(target, 0600, OutFile::Mode::exact));
    };
    plan.on_answer = [&length, deadline, started](const net::Response& response) {
        length = content_length(response);
        deadline->store((started + release_download_limit(length)).time_since_epoch().count());
    };
    plan.on_piece = [&](std::string_view piece, std::uint64_t received) {
        sha256.update(piece);
        blake2b.update(piece);
        if (!urgent || !length || *length == 0) return;
        const auto percent = update_percent(received, *length);
        if (percent == last_percent) return;
        last_percent = percent;
        emit_update_progress(ctx, "downloading", percent);
    };
    auto raced = co_await (net::download_to_file(std::move(plan)) || wait_past(deadline));
    if (raced.index() == 1) co_return fail("更新包下载超时。");
    auto done = std::move(std::get<0>(raced));
    if (!done) co_return fail(download_failure_text(done.error()));
    auto close = [&done] { return static_cast<net::PlainBodyFile&>(*done->file).close(); };
    auto closed = co_await blocking(pool, close);
    if (!closed) co_return fail(with_cause("无法保存更新包：", closed.error()));
    if (urgent) emit_update_progress(ctx, "installing", 100);
    co_return ArchiveDigests{sha256_hex(sha256), blake2b_bytes(blake2b)};
}

// An offered release is taken only when its version is a valid one after
// the running version: an equal one would restart into itself over and
// over, and an older one would bring back faults already mended. Refused
// as "no update", said once per offered version.
Result<std::optional<Release>> judge_offered(Context& ctx, Release release) {
    if (!valid_release_version(release.version)) return fail(std::string(kBadVersion) + release.version);
    const auto running = running_version(ctx);
    if (is_newer_version(release.version, running)) return std::optional<Release>(std::move(release));
    auto said = ctx.components.update().not_newer_said.lock();
    if (said && **said != release.version) {
        **said = release.version;
        log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::info, "update_not_newer", std::nullopt,
                       nlohmann::json{{"version", release.version}, {"running", running}});
    }
    return std::optional<Release>();
}

void say_failed_before(Context& ctx, const std::string& version) {
    auto said = ctx.components.update().failed_said.lock();
    if (!said || std::find((*said)->begin(), (*said)->end(), version) != (*said)->end()) return;
    (*said)->push_back(version);
    log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::warn, "update_failed", std::nullopt,
                   nlohmann::json{{"error", std::string(kReleaseFailedBefore) + version}});
}

std::unexpected<Failure<StagingError>> staging_failed(std::string text) {
    return fail(StagingError::other, std::move(text));
}

}  // namespace

namespace {

void say_cleanup_failed(const log::Logger& logger, const std::error_code& ec) {
    log::log_event(logger, log::LogModule::app, log::LogLevel::warn, "update_failed", std::nullopt,
                   nlohmann::json{{"error", with_cause("无法清理已装过的更新包：", ec.message())}});
}

}  // namespace

// Nothing of an older release survives a new download. Whatever a failed
// clean-up left behind makes the creation fail, and that is the attempt's
// failure.
Result<> fresh_update_folder(const log::Logger& logger, const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) say_cleanup_failed(logger, ec);
    fs::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    if (::chmod(folder.c_str(), 0700) != 0) return fail(std::error_code(errno, std::generic_category()).message());
    return {};
}

Task<Result<std::optional<Release>>> check_release(Context& ctx, std::chrono::seconds limit) {
    auto base = net::gateway::service_url(*ctx.core.routes);
    if (!base) co_return fail(std::move(base).error());
    if (!*base) co_return fail(std::string(kNoUpdateService));
    auto read_device = [&ctx] { return account::device::device_id(ctx.core.data_dir); };
    auto device = co_await blocking(ctx.runtime.blocking_executor(), read_device);
    if (!device) co_return fail(std::move(device).error());
    const auto endpoint = release_endpoint(**base, *device);
    const auto url = fill_release_endpoint(endpoint, kUpdateTarget, ctx.components.update_wiring().arch,
                                           running_version(ctx));
    if (!boost::urls::parse_uri(url)) co_return fail("更新地址无效。");
    auto client = client_for(ctx, release_client_config(limit));
    if (!client) co_return fail(std::move(client).error());
    auto request = net::gateway::service_get(std::move(*client), url);
    auto response = co_await net::gateway::gateway_send(ctx.core.service(), std::move(request));
    if (!response) co_return fail(std::move(response).error().text);
    auto body = co_await net::gateway::read_limited_body(*response, kReleaseAnswerLimit);
    if (!body) co_return std::unexpected(std::move(body).error());
    auto answer = read_release_answer(response->status(), *body);
    if (!answer || !*answer) co_return answer;
    co_return judge_offered(ctx, std::move(**answer));
}

std::chrono::seconds release_download_limit(std::optional<std::uint64_t> length) {
    const std::uint64_t bytes = length ? std::min(*length, kMaxReleaseBytes) : kMaxReleaseBytes;
    return kFlowCheckLimit + std::chrono::seconds(bytes / kSlowestDownloadRate);
}

std::uint8_t update_percent(std::uint64_t received, std::uint64_t length) {
    if (length == 0) return 0;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t product = received > kMax / 100 ? kMax : received * 100;
    const std::uint64_t percent = product / length;
    return static_cast<std::uint8_t>(percent > 100 ? 100 : percent);
}

void emit_update_progress(Context& ctx, std::string_view stage, std::uint8_t percent) {
    UpdateProgress progress{std::string(stage), percent};
    if (auto slot = ctx.components.update().progress.lock()) **slot = progress;
    ctx.shell.pages.emit_to("update", std::string(kUpdateProgressEvent), record::write_json(progress));
}

Task<Result<>> open_forced_update(Context& ctx) {
    ctx.components.update().installing.store(true);
    const auto& wiring = ctx.components.update_wiring();
    auto opened = co_await wiring.steps->forced_windows();
    if (!opened) co_return fail(with_cause(kCannotOpenUpdateWindow, opened.error()));
    emit_update_progress(ctx, "checking", 0);
    wiring.steps->refresh_tray();
    co_return Result<>{};
}

void clean_update_packages(Context& ctx) {
    // The exit's switch needs the archive of a release that waits.
    if (ctx.components.update().ready.load()) return;
    std::error_code ec;
    fs::remove_all(update_folder(ctx), ec);
    if (ec) say_cleanup_failed(ctx.core.logger, ec);
}

Task<StagingResult> download_and_stage_update(Context& ctx, std::shared_ptr<std::atomic<bool>> urgent,
                                              std::optional<Release> release) {
    auto& state = ctx.components.update();
    auto& wiring = ctx.components.update_wiring();
    const auto pool = ctx.runtime.blocking_executor();
    if (urgent->load()) emit_update_progress(ctx, "checking", 0);
    if (!release) {
        auto checked = co_await check_release(ctx, kFlowCheckLimit);
        if (!checked) co_return staging_failed(std::move(checked).error());
        if (!*checked) co_return std::optional<Staged>();
        release = std::move(**checked);
    }
    if (release->urgent) {
        if (urgent->load()) {
            state.installing.store(true);
        } else {
            urgent->store(true);
            // A forced update the player cannot see ends this attempt: the
            // flow tries again as it does after any failure.
            auto opened = co_await open_forced_update(ctx);
            if (!opened) co_return staging_failed(std::move(opened).error());
        }
    }
    const bool forced = urgent->load();
    if (forced) emit_update_progress(ctx, "downloading", 0);
    if (!valid_release_version(release->version)) co_return staging_failed(std::string(kBadVersion) + release->version);
    // A release whose switch failed once fails again: trying it would
    // restart the program into the same failure at every start. The flow
    // waits for a newer one (forced mode shows its failed state).
    auto read_failed = [&ctx] { return read_failed_releases(ctx.core.data_dir); };
    const auto failed = co_await blocking(pool, read_failed);
    if (failed_before(failed, *release)) {
        say_failed_before(ctx, release->version);
        co_return std::optional<Staged>();
    }
    // Installed by a package or run from a build: nothing here may replace it.
    if (!wiring.layout) co_return fail(StagingError::not_self_managed, std::string(kNotSelfManaged));

    const fs::path folder = update_folder(ctx);
    const fs::path archive = archive_path(ctx, release->version);
    const std::string key = ctx.components.wiring().public_key;
    auto reuse = [&folder, &archive, &release, &key] { return reusable_archive(folder, archive, *release, key); };
    auto digests = co_await blocking(pool, reuse);
    if (!digests) {
        auto prepare = [&ctx, &folder] { return fresh_update_folder(ctx.core.logger, folder); };
        auto prepared = co_await blocking(pool, prepare);
        if (!prepared) co_return staging_failed(std::move(prepared).error());
        auto downloaded = co_await download_release(ctx, *release, archive, forced);
        if (downloaded) {
            if (auto verified = verify_release_archive(*downloaded, *release, key); !verified)
                downloaded = std::unexpected(std::move(verified).error());
        }
        if (!downloaded) {
            auto drop = [&folder] {
                std::error_code ec;
                fs::remove_all(folder, ec);
            };
            co_await blocking(pool, drop);
            co_return staging_failed(std::move(downloaded).error());
        }
        const std::string meta = record::write_json(StagedMeta{release->version, downloaded->sha256});
        auto save = [&folder, &meta] { return atomic_write_file(folder / kStagedMetaFile, meta); };
        if (auto saved = co_await blocking(pool, save); !saved)
            co_return staging_failed(with_cause("无法保存更新元数据：", saved.error()));
        digests = std::move(*downloaded);
    } else if (forced) {
        emit_update_progress(ctx, "installing", 100);
    }
    auto slot = state.staged.lock();
    if (!slot) co_return staging_failed(std::string(kCannotKeepStaged));
    **slot = StagedRelease{*release, archive, digests->sha256};
    co_return std::optional<Staged>(Staged{release->version, release->urgent});
}

}  // namespace tulv::components
