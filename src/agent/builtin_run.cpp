#include "agent/builtin_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "agent/agent_package.h"
#include "agent/beat.h"
#include "agent/run.h"
#include "agent/session.h"
#include "base/ascii.h"
#include "base/atomic_write.h"
#include "base/read_file.h"
#include "base/runtime.h"
#include "base/utf8.h"

namespace tulv::agent {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A template is a small text file; anything larger is not one.
constexpr std::size_t kPatchLimit = 1'048'576;

// The folder and the missing ones above it, down from the data folder, each
// made private to the user.
Result<> make_private_folder(const fs::path& data_dir, const fs::path& relative) {
    fs::path folder = data_dir;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    for (const auto& part : relative) {
        folder /= part;
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(std::error_code(errno, std::generic_category()).message());
    }
    if (!fs::is_directory(folder, ec)) return fail(ec ? ec.message() : "Not a directory");
    return {};
}

// The package's texts go out through `package`: GCC 12 loses short strings
// of an optional handed back by `co_return`.
Task<Result<>> find_or_install_package(HostPtr host, AgentPackage& package) {
    std::optional<AgentPackage> found;
    std::function<void()> look = [&] {
        if (const auto folder = host->agent_runtime->runtime_folder()) found = package_in(*folder);
    };
    co_await run_blocking(host->blocking, std::move(look));
    if (!found) {
        Result<fs::path> folder = co_await host->agent_runtime->install_runtime();
        if (!folder) co_return fail("the vuravirode could not be downloaded: " + folder.error());
        std::function<void()> check = [&] { found = package_in(*folder); };
        co_await run_blocking(host->blocking, std::move(check));
        if (!found) co_return fail(std::string("the vuravirode package is incomplete"));
    }
    package = std::move(*found);
    co_return Result<>{};
}

struct Folders {
    fs::path run;
    fs::path home;
    fs::path patch;
};

// The run folder with its patch file, and the home; the failure text.
Task<Result<>> prepare_folders(HostPtr host, const AgentPackage& package, const Folders& folders,
                               const std::string& run_id) {
    auto gateway = host->service->service_url();
    if (!gateway) co_return fail(gateway.error());
    if (!*gateway) co_return fail(std::string("the gateway address is not configured"));
    const std::string address = **gateway;
    Result<> made = fail("background task failed");
    std::function<void()> prepare = [&] {
        auto text = read_file(package.patch, kPatchLimit);
        if (text && !utf8::is_valid(*text)) text = fail("stream did not contain valid UTF-8");
        if (!text) {
            made = fail("the vuravirode patch could not be read: " + text.error());
            return;
        }
        if (text->find(kModelPlaceholder) == std::string::npos) {
            made = fail("the vuravirode patch has no place for the model address");
            return;
        }
        if (auto run = make_private_folder(host->data_dir, fs::path(kRunsFolder) / run_id); !run) {
            made = fail("the run directory could not be made: " + run.error());
            return;
        }
        if (auto home = make_private_folder(host->data_dir, fs::path(kRuntimeFolder) / "home"); !home) {
            made = fail("the vuravirode home could not be made: " + home.error());
            return;
        }
        if (auto written = atomic_write_file(folders.patch, fill_patch(*text, address)); !written) {
            made = fail("the run patch could not be written: " + written.error());
            return;
        }
        made = {};
    };
    co_await run_blocking(host->blocking, std::move(prepare));
    co_return made;
}

Task<void> remove_run_folder(HostPtr host, fs::path folder, std::string run_id) {
    std::error_code ec;
    std::function<void()> remove = [&] { fs::remove_all(folder, ec); };
    co_await run_blocking(host->blocking, std::move(remove));
    if (ec && ec != std::errc::no_such_file_or_directory)
        host->events->log(log::LogLevel::warn, "vuravirode_run_directory_left", json{{"error", ec.message()}, {"run", run_id}});
}

}  // namespace

bool is_run_folder_name(std::string_view id) {
    return !id.empty() && std::ranges::all_of(id, [](char c) { return ascii::is_alnum(c) || c == '-' || c == '_'; });
}

std::string fill_patch(std::string_view patch, std::string_view gateway) {
    const std::string address = std::string(gateway) + "/api/workspace/model";
    std::string out;
    while (true) {
        const auto at = patch.find(kModelPlaceholder);
        out.append(patch.substr(0, at));
        if (at == std::string_view::npos) break;
        out += address;
        patch.remove_prefix(at + kModelPlaceholder.size());
    }
    return out;
}

Task<std::string> builtin_agent_run(HostPtr host, Assigned assigned) {
    auto run = std::make_shared<const Assigned>(std::move(assigned));
    if (!is_run_folder_name(run->id)) co_return co_await fail_run(host, run, std::string("the run id is not valid"));
    if (!run->token || run->token->empty())
        co_return co_await fail_run(host, run, std::string("the run came without a model token"));
    AgentPackage package;
    auto found = co_await find_or_install_package(host, package);
    if (!found) co_return co_await fail_run(host, run, found.error());
    auto task_folder = co_await make_task_folder(host, run);
    if (!task_folder) co_return co_await fail_run(host, run, task_folder.error());

    const fs::path runtime = host->data_dir / kRuntimeFolder;
    const Folders folders{host->data_dir / kRunsFolder / run->id, runtime / "home",
                          host->data_dir / kRunsFolder / run->id / "patch.yml"};
    auto prepared = co_await prepare_folders(host, package, folders, run->id);
    std::string closing;
    if (!prepared) {
        closing = co_await fail_run(host, run, prepared.error());
    } else {
        std::vector<McpServer> servers = co_await host->plugins->mcp_servers(host->times.plugin_wait, host->env);
        SessionInput input{package, *task_folder, folders.patch, folders.home, *run->token, std::move(servers)};
        closing = co_await vuravirode_session(host, run, std::move(input));
    }
    co_await remove_run_folder(host, folders.run, run->id);
    co_return closing;
}

}  // namespace tulv::agent
