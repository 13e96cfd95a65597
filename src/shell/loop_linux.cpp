#include "shell/loop_linux.h"

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>
#include <string_view>

#include "shell/image_outputs_linux.h"
#include "shell/main_loop_linux.h"
#include "shell/pages.h"
#include "shell/shell_state_linux.h"

namespace tulv::shell {

struct LinuxLoop::Signals {
    static int on_command_line(GApplication* app, GApplicationCommandLine* line, gpointer data);
};

LinuxLoop::LinuxLoop(LinuxShellState& shared, Pages& pages) : m_shared(shared), m_pages(pages) {
    m_command_line_handler =
        g_signal_connect(m_shared.app.get(), "command-line", G_CALLBACK(guarded<&Signals::on_command_line>), this);
    g_application_hold(G_APPLICATION(m_shared.app.get()));
}

LinuxLoop::~LinuxLoop() {
    g_signal_handler_disconnect(m_shared.app.get(), m_command_line_handler);
    g_application_release(G_APPLICATION(m_shared.app.get()));
}

int LinuxLoop::run() {
    std::vector<char*> argv;
    for (auto& a : m_shared.config.arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = g_application_run(G_APPLICATION(m_shared.app.get()), static_cast<int>(argv.size() - 1), argv.data());
    if (!m_exited) {
        m_exited = true;
        if (m_exit) m_exit();
    }
    // The last copied picture stays on the clipboard only where a
    // clipboard manager takes it over.
    image_outputs::store_clipboard();
    // After the exit handler, which ends the tasks a stream route may
    // wait on.
    m_shared.media->stop();
    return status;
}

void LinuxLoop::quit() {
    post_to_main_loop([app = m_shared.app.get(), alive = std::weak_ptr<bool>(m_shared.alive)] {
        if (!alive.expired()) g_application_quit(G_APPLICATION(app));
    });
}

void LinuxLoop::post_to_main(std::function<void()> work) { post_to_main_loop(std::move(work)); }

void LinuxLoop::set_exit_handler(std::function<void()> handler) { m_exit = std::move(handler); }

void LinuxLoop::set_deep_link_handler(std::function<void(std::vector<std::string>)> handler) {
    m_deep_links = std::move(handler);
}

void LinuxLoop::handle_deep_links(std::vector<std::string> urls) {
    if (urls.empty()) return;
    m_pages.emit(std::string(kDeepLinkEvent),
                 nlohmann::json(urls).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    if (m_deep_links) m_deep_links(std::move(urls));
}

int LinuxLoop::Signals::on_command_line(GApplication*, GApplicationCommandLine* line, gpointer data) {
    auto* self = static_cast<LinuxLoop*>(data);
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(line, &argc);
    std::vector<std::string> links;
    std::string prefix = self->m_shared.config.deep_link_scheme + ":";
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with(prefix)) links.emplace_back(argv[i]);
    g_strfreev(argv);
    self->handle_deep_links(std::move(links));
    return 0;
}

}  // namespace tulv::shell
