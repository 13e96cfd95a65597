// The shell's main loop on GtkApplication: its run and end, and the command
// lines of a second start (deep links among them) that GApplication forwards
// to this instance. Main thread, but for `quit` and `post_to_main`.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/loop.h"

namespace tulv::shell {

class Pages;
struct LinuxShellState;

class LinuxLoop : public virtual Loop {
public:
    // Deep links go to every window through `pages`, then to the handler.
    LinuxLoop(LinuxShellState& shared, Pages& pages);
    ~LinuxLoop() override;
    LinuxLoop(const LinuxLoop&) = delete;
    LinuxLoop& operator=(const LinuxLoop&) = delete;

    int run() override;
    void quit() override;
    void post_to_main(std::function<void()> work) override;
    void set_exit_handler(std::function<void()> handler) override;
    void set_deep_link_handler(std::function<void(std::vector<std::string>)> handler) override;

private:
    struct Signals;

    void handle_deep_links(std::vector<std::string> urls);

    LinuxShellState& m_shared;
    Pages& m_pages;
    std::function<void()> m_exit;
    std::function<void(std::vector<std::string>)> m_deep_links;
    unsigned long m_command_line_handler = 0;
    bool m_exited = false;
};

}  // namespace tulv::shell
