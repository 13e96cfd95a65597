#include "support/view_host.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "account/login_window.h"
#include "shell/config.h"
#include "shell/dark_window.h"
#include "base/runtime.h"
#include "net/http_client.h"
#include "settings/locale_command.h"
#include "shell/bridge.h"
#include "shell/shell_linux.h"
#include "shell/web_assets.h"
#include "support/dev_service.h"
#include "support/test_helpers.h"

namespace tulv::testing {

using nlohmann::json;
namespace locale_command = settings::locale_command;
namespace locale_store = settings::locale_store;

namespace {

shell::WindowOptions page_window(std::string label, const std::string& view, double width, double height) {
    shell::WindowOptions o;
    o.label = std::move(label);
    o.url = "index.html?view=" + view;
    o.size = {width, height};
    o.decorations = false;
    return o;
}

// The catalogue from the development service; every window stays open.
class ServiceFetching final : public locale_command::Fetching {
public:
    ServiceFetching(std::string base, Runtime& runtime) : m_base(std::move(base)), m_runtime(runtime) {}

    Result<std::optional<std::string>> base_url() const override { return std::optional<std::string>(m_base); }
    Task<bool> window_open(std::string) const override { co_return true; }
    Task<void> wait(std::chrono::seconds seconds) const override {
        asio::steady_timer timer(co_await asio::this_coro::executor, seconds);
        auto waited = timer.async_wait(asio::as_tuple(asio::use_awaitable));
        (void)co_await std::move(waited);
    }
    void start_refresh(Task<void> task) const override {
        spawn(m_runtime.executor(), std::move(task), "refresh_player_i18n");
    }
    net::ServiceHandle service() const override { return nullptr; }

private:
    std::string m_base;
    Runtime& m_runtime;
};

Task<void> answer_catalogue(std::shared_ptr<const locale_command::Source> source, std::string label,
                            shell::InvokeReply reply) {
    auto task = locale_command::get_player_i18n(std::move(source), std::move(label));
    auto outcome = co_await std::move(task);
    reply(std::move(outcome));
}

}  // namespace

json entrance_stage(double width, double height) {
    const double her_w = std::min(300.0, width / 2), her_h = std::min(450.0, height);
    const double x = width - her_w - 40, y = height - her_h;
    return json{{"id", 1},          {"source", "choose"},
                {"bond", nullptr},  {"width", width},
                {"height", height}, {"her", {{"x", x}, {"y", y}, {"width", her_w}, {"height", her_h}}},
                {"foot", y + her_h}, {"name", "小雨"},
                {"description", "住在窗边。"}, {"picture", nullptr},
                {"volume", 0},      {"skip", "跳过"}};
}

std::vector<ViewWindow> all_views() {
    auto login = account::login_window::login_window_options({});
    login.visible = true;
    auto pet = shell::config::pet_window();
    pet.visible = true;
    auto dark = [](std::string label, const std::string& view, double width, double height) {
        auto o = shell::build_dark_window(std::move(label), "index.html?view=" + view);
        o.size = {width, height};
        return o;
    };
    return {
        {"pet", pet},
        {"chat", page_window("chat", "chat", 420, 640)},
        {"game", dark("game", "game", 960, 640)},
        {"login", login},
        {"onboarding", dark("onboarding", "onboarding", 960, 640)},
        {"update", dark("update", "update", 480, 360)},
        {"film", page_window("film", "film", 480, 320)},
        {"capture", page_window("capture-1", "capture", 640, 400)},
        {"pin", page_window("capture-2", "pin", 320, 240)},
        {"entrance", page_window("entrance-1", "entrance", 540, 450)},
    };
}

struct ViewHost::State {
    TempDir data;
    std::unique_ptr<DevService> service;
    Runtime runtime{2, 2};
    locale_store::Catalogue catalogue;
    std::shared_ptr<const locale_command::Source> source;
    std::unique_ptr<shell::Shell> shell;
    std::unique_ptr<shell::Bridge> bridge;
    std::vector<ViewCommand> commands;

    // Answers given by the test or benchmark, by command; the entrance
    // window gets a stage the size of its window with her at the right, the
    // onboarding window a new player's empty start.
    std::map<std::string, json, std::less<>> answers{
        {"entrance_stage", entrance_stage(540, 450)},
        {"onboarding_view",
         json{{"basics", nullptr}, {"displayName", "new.player"}, {"familyName", nullptr}, {"selected", nullptr}}},
        {"questionnaire", json::object()}};

    // What the core answers the views at start; the catalogue and the
    // locale come from the development service, as in the program.
    void answer(shell::InvokeRequest request, shell::InvokeReply reply) {
        auto args = json::parse(request.body, nullptr, false);
        commands.push_back({request.label, request.command, args, std::chrono::steady_clock::now()});
        const auto& command = request.command;
        if (command == "get_player_i18n") {
            spawn(runtime.executor(), answer_catalogue(source, request.label, std::move(reply)), "catalogue");
        } else if (command == "set_player_locale") {
            const auto code = args.is_object() ? args.value("locale", std::string()) : std::string();
            auto offered = locale_store::offers_locale(catalogue.state, code);
            if (!offered || !*offered) return reply(std::unexpected(std::string("不支持所选语言。")));
            (void)locale_store::store_locale(catalogue.state, code);
            reply(json(nullptr));
        } else if (command == "login_view") {
            reply(json{{"restore", nullptr}, {"route", "local"}, {"endpoint", service->url()}});
        } else if (auto given = answers.find(command); given != answers.end()) {
            reply(given->second);
        } else if (command == "get_snapshot") {
            reply(json{{"revision", 1}});
        } else if (command == "permission_cards") {
            reply(json::array());
        } else {
            reply(json(nullptr));  // logs, performance reports, readiness of views
        }
    }
};

ViewHost::ViewHost() : m(std::make_unique<State>()) {}

ViewHost::~ViewHost() {
    if (m->bridge) m->bridge.reset();
    if (m->shell) m->shell.reset();
}

Result<std::unique_ptr<ViewHost>> ViewHost::start(const std::string& name) {
    if (!std::getenv("DISPLAY")) return fail("no display");
    std::unique_ptr<ViewHost> host(new ViewHost);
    auto& s = *host->m;
    s.service = TRY(DevService::start({0, s.data.path(), true}));
    s.catalogue.http = TRY(net::make_client(s.runtime.executor(), net::service_client_config()));
    const std::string base = s.service->url();
    auto* state = &s;
    s.source = std::make_shared<const locale_command::Source>(locale_command::Source{
        s.catalogue,
        s.data.path(),
        log::Logger(s.data.path() / "work/logs", name),
        s.runtime.blocking_executor(),
        std::make_shared<const ServiceFetching>(base, s.runtime),
    });

    auto config = shell::shell_config(shell::config::generate_context(shell::web_assets::embedded_asset_table()),
                                      {"tulv"}, {});
    config.application_id = "app.tulv." + name + ".p" + std::to_string(getpid());
    auto started = TRY(shell::start_linux_shell(std::move(config)));
    if (!started.shell) return fail("the shell was forwarded to another instance");
    s.shell = std::move(started.shell);
    s.bridge = std::make_unique<shell::Bridge>(*s.shell, shell::config::permission_table());
    s.bridge->set_command_handler(
        [state](shell::InvokeRequest request, shell::InvokeReply reply) { state->answer(std::move(request), std::move(reply)); });
    s.bridge->attach();
    return host;
}

shell::Shell& ViewHost::shell() { return *m->shell; }

DevService& ViewHost::service() { return *m->service; }

locale_store::LocaleState& ViewHost::locale_state() { return m->catalogue.state; }

const std::filesystem::path& ViewHost::data_dir() const { return m->data.path(); }

std::string ViewHost::player_text(const std::string& key) {
    return locale_store::player_text(m->catalogue.state, key).value_or("?");
}

bool ViewHost::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
}

void ViewHost::pump_for(std::chrono::milliseconds span) {
    const auto deadline = std::chrono::steady_clock::now() + span;
    pump_until([&] { return std::chrono::steady_clock::now() > deadline; }, span + std::chrono::seconds(1));
}

Result<json> ViewHost::eval(const std::string& label, const std::string& body) {
    // Shared with the callback: a script that ends after the time-out still
    // has somewhere to put its value.
    auto out = std::make_shared<std::optional<Result<std::string>>>();
    m->shell->evaluate_script(label, body, [out](Result<std::string> r) { *out = std::move(r); });
    if (!pump_until([&] { return out->has_value(); })) return fail("script timed out");
    if (!**out) return fail((*out)->error());
    return json::parse(***out, nullptr, false);
}

json ViewHost::wait_for(const std::string& label, const std::string& body, std::chrono::milliseconds limit) {
    json value;
    pump_until(
        [&] {
            auto v = eval(label, body);
            if (v && !v->is_null()) value = *v;
            return !value.is_null();
        },
        limit);
    return value;
}

const std::vector<ViewCommand>& ViewHost::commands() const { return m->commands; }

void ViewHost::answer_with(std::string command, json value) { m->answers[std::move(command)] = std::move(value); }

std::vector<json> ViewHost::error_logs(const std::string& label, std::size_t from) const {
    std::vector<json> out;
    for (std::size_t i = from; i < m->commands.size(); ++i)
        if (const auto& c = m->commands[i]; c.label == label && c.command == "log_client_event" && c.args.is_object() &&
            c.args.value("level", std::string()) == "error")
            out.push_back(c.args);
    return out;
}

bool ViewHost::screenshot(const std::string& label, const std::filesystem::path& file) {
    auto position = m->shell->outer_position(label);
    auto size = m->shell->inner_size(label);
    if (!position || !size) return false;
    GdkPixbuf* picture = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), position->x, position->y,
                                                    int(size->width), int(size->height));
    if (!picture) return false;
    const bool saved = gdk_pixbuf_save(picture, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(picture);
    return saved;
}

std::optional<std::uint32_t> ViewHost::pixel(const std::string& label, int x, int y) {
    auto position = m->shell->outer_position(label);
    if (!position) return std::nullopt;
    GdkPixbuf* picture = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), position->x + x, position->y + y, 1, 1);
    if (!picture) return std::nullopt;
    const guchar* p = gdk_pixbuf_get_pixels(picture);
    const std::uint32_t colour = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    g_object_unref(picture);
    return colour;
}

}  // namespace tulv::testing
