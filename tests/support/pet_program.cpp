#include "support/pet_program.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fmt/format.h>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/dev_service_activity.h"
#include "support/dev_service_apps.h"
#include "support/dev_service_characters.h"
#include "support/dev_service_conversation.h"
#include "support/dev_service_sign_in.h"
#include "support/login_keys.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kLogModules[] = {"app", "player", "account", "session", "entrance", "conversation", "download"};

std::filesystem::path log_file(const std::filesystem::path& root, std::string_view module) {
    return root / "work/logs" / (std::string(module) + ".jsonl");
}

}  // namespace

Result<std::unique_ptr<PetProgram>> PetProgram::create(std::string email) {
    std::unique_ptr<PetProgram> stage(new PetProgram());
    TRY(stage->serve(0));
    stage->m_email = std::move(email);
    stage->m_folder = make_program_folder(stage->m_home / "program", stage->m_service->url());
    return stage;
}

Result<> PetProgram::serve(std::uint16_t port) {
    m_service = TRY(DevService::start({.port = port, .data_dir = m_home / "service"}));
    auto& service = *m_service;
    m_accounts = add_account_endpoints(service);
    add_sign_in_endpoints(service);
    m_conversation = add_conversation_endpoints(service);
    m_characters = add_character_endpoints(service);
    m_onboarding = add_onboarding_endpoints(service);
    // The program's installed-apps task and its activity upload send once signed in.
    add_apps_endpoints(service);
    add_activity_endpoints(service);
    // The beat and the calls stream start once signed in.
    m_computer = add_computer_endpoints(service);
    service.set_route_list(
        json::array({{{"id", "local"}, {"url", service.url()}, {"locales", json::array()}}}));
    return {};
}

Result<> PetProgram::restart_service() {
    const std::uint16_t port = m_service->port();
    m_computer.reset();
    m_onboarding.reset();
    m_characters.reset();
    m_conversation.reset();
    m_accounts.reset();
    m_service.reset();
    return serve(port);
}

PetProgram::~PetProgram() { stop(); }

void PetProgram::run_from_own_folder(const std::string& version) {
    const auto folder = data_root() / "program";
    make_program_folder(folder / version, m_service->url());
    std::error_code ec;
    std::filesystem::create_directory_symlink(version, folder / "current", ec);
    m_folder = folder / "current";
}

void PetProgram::run_from(const std::filesystem::path& folder) {
    const json table = {{"routes", {{{"id", "local"}, {"url", m_service->url()}, {"locales", json::array()}}}}};
    std::ofstream(folder / "config/service.json", std::ios::binary | std::ios::trunc) << table.dump();
    m_folder = folder;
}

std::filesystem::path PetProgram::data_root() const { return m_home / ".local/share/app.tulv.companion"; }

pid_t PetProgram::pid() const { return m_program ? m_program->pid() : -1; }

Result<> PetProgram::start() {
    if (m_program) return fail(std::string("the program is already running"));
    m_skip.clear();
    for (const char* module : kLogModules) m_skip.emplace_back(module, read_lines(log_file(data_root(), module)).size());
    m_started_at = std::chrono::system_clock::now();
    m_program = std::make_unique<Program>(m_home.path(), m_folder);
    if (!m_signed_in || !wait_for_sign_in) {
        // The process appears once its private session has its bus and its
        // keyring up: the harness's own start limit, not a shorter guess.
        if (!wait_until([&] { return pid() > 0; }, kProgramStartLimit))
            return fail("the program did not start within " + std::to_string(kProgramStartLimit.count()) +
                        " s; events: " + events());
    }
    if (!wait_for_sign_in) return {};
    if (!m_signed_in) {
        auto saw = [&](std::string_view request) {
            const auto space = request.find(' ');
            return m_service->count(request.substr(0, space), request.substr(space + 1)) > 0;
        };
        auto app_logged = [&](std::string_view event) { return !logged("app", event).empty(); };
        if (before_sign_in) before_sign_in();
        auto signed_in = sign_in ? sign_in() : sign_in_with_keys(pid(), m_email, kDevEmailCode, saw, app_logged);
        if (!signed_in) return fail(signed_in.error() + "; events: " + events() + stall_report(pid()));
        if (!wait_logged("app", "tulv_session_persisted", 30s))
            return fail("the sign-in was not saved; events: " + events());
        m_signed_in = true;
        return {};
    }
    if (!wait_logged("app", "session_restore_verified", 60s))
        return fail("the saved session was not restored; events: " + events() + stall_report(pid()));
    return {};
}

int PetProgram::stop() {
    if (!m_program) return 0;
    const int status = m_program->stop(SIGTERM, 30s);
    m_program.reset();
    return status;
}

std::optional<int> PetProgram::wait_exit(std::chrono::milliseconds limit) {
    if (!m_program) return std::nullopt;
    const auto status = m_program->wait_exit(limit);
    if (status) m_program.reset();
    return status;
}

void PetProgram::sign_in_next_as(std::string email) {
    m_email = std::move(email);
    m_signed_in = false;
}

std::vector<json> PetProgram::logged(std::string_view module, std::string_view event) const {
    std::size_t skip = 0;
    for (const auto& [name, count] : m_skip)
        if (name == module) skip = count;
    std::vector<json> out;
    const auto lines = read_lines(log_file(data_root(), module));
    for (std::size_t i = skip; i < lines.size(); ++i) {
        // Only lines that name the event are parsed: tests poll this, and a
        // whole log parsed each time lags seconds behind on a loaded machine.
        if (!event.empty() && lines[i].find(event) == std::string::npos) continue;
        auto line = json::parse(lines[i], nullptr, false);
        if (line.is_object() && (event.empty() || line.value("event", "") == event)) out.push_back(std::move(line));
    }
    return out;
}

bool PetProgram::wait_logged(std::string_view module, std::string_view event, std::chrono::milliseconds limit) const {
    return wait_until([&] { return !logged(module, event).empty(); }, limit);
}

// In the order they were written, across the modules, each with its time
// since the start: what waited on what shows in a failure message.
std::string PetProgram::events() const {
    struct Event {
        std::int64_t at;
        const char* module;
        json line;
    };
    std::vector<Event> all;
    for (const char* module : kLogModules)
        for (auto& line : logged(module)) all.push_back({line.value("timestampMs", std::int64_t{0}), module, std::move(line)});
    std::ranges::stable_sort(all, {}, &Event::at);
    const auto start = std::chrono::duration_cast<std::chrono::milliseconds>(m_started_at.time_since_epoch()).count();
    std::string out;
    for (const auto& [at, module, line] : all) {
        out += std::string(module) + "." + line.value("event", "?");
        // What went wrong, and how far the entrance got, says more with its data.
        const std::string level = line.value("level", "");
        const bool telling = level == "error" || level == "warn" || std::string_view(module) == "entrance";
        if (telling && line.contains("data")) out += line["data"].dump();
        out += fmt::format("@{:.1f}s ", static_cast<double>(at - start) / 1000.0);
    }
    return out;
}

std::vector<std::string_view> PetProgram::log_modules() { return {std::begin(kLogModules), std::end(kLogModules)}; }

std::chrono::system_clock::time_point log_time(const json& line) {
    const auto ms = line.value("timestampMs", std::int64_t{0});
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

const json& page_detail(const json& line) { return line["data"]["detail"]; }

}  // namespace tulv::testing
