#include "components/install.h"

#include <openssl/rand.h>

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <exception>
#include <nlohmann/json.hpp>
#include <variant>

#include "components/context.h"
#include "core/core.h"
#include "base/runtime.h"
#include "base/hex.h"
#include "components/components.h"
#include "components/download.h"
#include "components/extract.h"
#include "components/texts.h"
#include "components/manifest.h"
#include "components/signature.h"
#include "net/gateway.h"
#include "shell/pages.h"

namespace tulv::components {
namespace {

namespace fs = std::filesystem;

constexpr auto kManifestLimit = std::chrono::seconds(15);
// A waiter gives up on an install after the longest one can take: three
// attempts of 1,200 s, the waits between them, the manifest and a large
// extraction.
constexpr auto kWaiterLimit = std::chrono::hours(2);
// How long an install waits for the start-up clean-up of leftovers, which
// would otherwise remove the install's own files.
constexpr auto kCleanupLimit = std::chrono::seconds(60);

net::ClientConfig manifest_client_config() {
    net::ClientConfig config;
    config.total_timeout = kManifestLimit;
    config.default_headers = net::distribution_header();
    return config;
}

// The install's file names in the components root.
struct InstallPaths {
    fs::path root;
    fs::path folder;
    fs::path download;
    fs::path staging;
    fs::path set_aside;
};

InstallPaths install_paths(const fs::path& data_dir, ComponentKind kind, const ComponentSpec& spec) {
    const auto root = components_root(data_dir);
    const std::string name(kind_name(kind));
    return {root, component_dir(data_dir, kind), root / (name + "." + spec.sha256.substr(0, 8) + ".zip.pending"),
            root / (name + ".staging." + random_uuid_hex()), root / (name + ".old." + random_uuid_hex())};
}

void report(Context& ctx, ComponentKind kind, Stage stage, std::uint8_t percent,
            std::optional<std::string> error = std::nullopt) {
    emit_component_progress(ctx, ComponentProgress{kind, stage, percent, std::move(error)});
}

InstallResult failed(Context& ctx, ComponentKind kind, std::string text) {
    report(ctx, kind, Stage::failed, 0, text);
    return fail(std::move(text));
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

Task<Result<ComponentSpec>> fetch_manifest(Context& ctx, ComponentKind kind) {
    auto base = net::gateway::service_url(*ctx.core.routes);
    if (!base) co_return std::unexpected(std::move(base).error());
    if (!*base) co_return fail(std::string(kNoServiceRoute));
    const auto& wiring = ctx.components.wiring();
    auto client = wiring.clients ? wiring.clients->make_client(manifest_client_config())
                                     : Result<std::shared_ptr<net::Client>>(fail(std::string(kNoManifestClient)));
    if (!client) co_return fail(std::string(kNoManifestClient));
    auto request = net::gateway::service_get(std::move(*client), manifest_url(**base));
    auto response = co_await net::gateway::gateway_send(ctx.core.service(), std::move(request));
    if (!response) co_return fail(with_cause("无法获取组件清单：", response.error().text));
    if (response->status() < 200 || response->status() > 299)
        co_return fail("组件清单请求失败（HTTP " + std::to_string(response->status()) + "）。");
    auto body = co_await net::gateway::read_limited_body(*response, kManifestBodyLimit);
    if (!body) co_return std::unexpected(std::move(body).error());
    co_return manifest_entry(*body, kind);
}

// The key and the signature are read before anything is downloaded: without
// them no archive could be accepted.
struct Trust {
    MinisignKey key;
    MinisignSignature signature;
};

Result<Trust> read_trust(const ComponentsWiring& wiring, const ComponentSpec& spec) {
    if (!spec.signature) return fail(std::string(kSignatureFailed));
    return Trust{TRY(read_public_key(wiring.public_key)), TRY(read_signature(*spec.signature))};
}

// Extraction, swap and the end report of a verified download.
Task<InstallResult> put_in_place(Context& ctx, ComponentKind kind, ComponentSpec spec, InstallPaths paths) {
    const auto pool = ctx.runtime.blocking_executor();
    report(ctx, kind, Stage::extracting, 100);
    auto extract = [&paths, &spec, kind, limits = ctx.components.wiring().limits]() -> Result<> {
        return extract_component(paths.download, paths.staging, kind, InstalledMeta{spec.version, spec.sha256}, limits);
    };
    Result<> extracted;
    try {
        extracted = co_await blocking(pool, extract);
    } catch (const std::exception& e) {
        // The files stay for the next start's clean-up.
        co_return failed(ctx, kind, with_cause("组件解压中断：", e.what()));
    }
    auto tidy = [&paths, ok = extracted.has_value()] {
        remove_quietly(paths.download);
        if (!ok) remove_quietly(paths.staging);
    };
    co_await blocking(pool, tidy);
    if (!extracted) co_return failed(ctx, kind, extracted.error());
    auto swap = [&paths] {
        auto swapped = swap_in(paths.staging, paths.folder, paths.set_aside);
        if (!swapped) remove_quietly(paths.staging);
        return swapped;
    };
    auto swapped = co_await blocking(pool, swap);
    if (!swapped) co_return failed(ctx, kind, swapped.error());
    report(ctx, kind, Stage::ready, 100);
    log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::info, "component_installed", std::nullopt,
                   nlohmann::json{{"component", kind_name(kind)}, {"version", spec.version}, {"bytes", spec.size}});
    if (const auto& watch = ctx.components.wiring().watch) watch->installed(kind);
    co_return paths.folder;
}

// Download, signature check and the rest, once the manifest says an
// install is due.
Task<InstallResult> install_from(Context& ctx, ComponentKind kind, ComponentSpec spec, Trust trust) {
    const auto pool = ctx.runtime.blocking_executor();
    const auto paths = install_paths(ctx.core.data_dir, kind, spec);
    auto make_root = [&paths]() -> Result<> {
        std::error_code ec;
        fs::create_directories(paths.root, ec);
        if (ec) return fail(with_cause("无法创建组件目录：", ec.message()));
        return {};
    };
    auto root = co_await blocking(pool, make_root);
    if (!root) co_return std::unexpected(std::move(root).error());
    report(ctx, kind, Stage::downloading, 0);
    PercentReport percent = [&ctx, kind](std::uint8_t value) { report(ctx, kind, Stage::downloading, value); };
    auto digest = co_await download_archive(ctx.components.wiring(), pool, spec, paths.download, percent);
    if (!digest) co_return failed(ctx, kind, digest.error());
    if (!verify_signature(trust.key, trust.signature, *digest)) {
        auto remove = [&paths] { remove_quietly(paths.download); };
        co_await blocking(pool, remove);
        co_return failed(ctx, kind, std::string(kSignatureFailed));
    }
    co_return co_await put_in_place(ctx, kind, std::move(spec), paths);
}

// The installer's part: everything after `begin_install`.
Task<InstallResult> run_install(Context& ctx, ComponentKind kind, Refresh refresh) {
    const auto pool = ctx.runtime.blocking_executor();
    const bool cleaned = co_await ctx.components.wait_for_cleanup(kCleanupLimit);
    if (!cleaned) co_return fail(std::string(kInstallInterrupted));
    const auto folder = component_dir(ctx.core.data_dir, kind);
    auto complete = [&folder, kind] { return component_content_complete(folder, kind); };
    const bool was_complete = co_await blocking(pool, complete);
    if (refresh == Refresh::no && was_complete) co_return folder;
    auto spec = co_await fetch_manifest(ctx, kind);
    if (!spec) co_return std::unexpected(std::move(spec).error());
    if (was_complete) {
        auto read_meta = [&folder] { return read_installed_meta(folder); };
        const auto meta = co_await blocking(pool, read_meta);
        if (meta && meta->sha256 == spec->sha256) co_return folder;
    }
    auto trust = read_trust(ctx.components.wiring(), *spec);
    if (!trust) co_return std::unexpected(std::move(trust).error());
    co_return co_await install_from(ctx, kind, std::move(*spec), std::move(*trust));
}

}  // namespace

std::optional<fs::path> installed_component_dir(Context& ctx, ComponentKind kind) {
    auto folder = component_dir(ctx.core.data_dir, kind);
    if (!component_content_complete(folder, kind)) return std::nullopt;
    return folder;
}

Task<InstallResult> ensure_component(Context& ctx, ComponentKind kind) {
    auto look = [&ctx, kind] { return installed_component_dir(ctx, kind); };
    auto folder = co_await blocking(ctx.runtime.blocking_executor(), look);
    if (folder) co_return std::move(*folder);
    co_return co_await install_component_future(ctx, kind, Refresh::no);
}

Task<InstallResult> install_component_future(Context& ctx, ComponentKind kind, Refresh refresh) {
    auto role = ctx.components.state().begin_install(kind, co_await asio::this_coro::executor);
    if (!role) co_return std::unexpected(std::move(role).error());
    if (auto* waiter = std::get_if<Waiter>(&*role)) co_return co_await waiter->wait(kWaiterLimit);
    // Dropped unfinished (an abort), the installer frees the kind itself.
    auto& installer = std::get<Installer>(*role);
    auto result = co_await run_install(ctx, kind, refresh);
    installer.finish(result);
    co_return result;
}

void emit_component_progress(Context& ctx, const ComponentProgress& progress) {
    ctx.components.state().store_progress(progress);
    ctx.shell.pages.emit(std::string(kProgressEvent), progress_json(progress));
}

Result<> swap_in(const fs::path& staging, const fs::path& folder, const fs::path& set_aside) {
    std::error_code ec;
    const bool had_old = fs::exists(folder, ec);
    if (had_old) {
        fs::rename(folder, set_aside, ec);
        if (ec) return fail(with_cause("无法替换旧组件：", ec.message()));
    }
    fs::rename(staging, folder, ec);
    if (ec) {
        const auto cause = ec.message();
        std::error_code back;
        if (had_old) fs::rename(set_aside, folder, back);
        return fail(with_cause("无法启用新组件：", cause));
    }
    if (had_old) remove_quietly(set_aside);
    return {};
}

std::string random_uuid_hex() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // The generator failed: the clock and a counter still keep the
        // names of one run apart.
        static std::atomic<std::uint64_t> counter{0};
        const auto seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        const auto count = counter.fetch_add(1);
        for (std::size_t i = 0; i < 8; ++i) {
            bytes[i] = static_cast<unsigned char>(seed >> (8 * i));
            bytes[8 + i] = static_cast<unsigned char>(count >> (8 * i));
        }
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    return hex::lower(bytes.data(), bytes.size());
}

}  // namespace tulv::components
