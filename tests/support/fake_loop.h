// The main loop for core tests: posted work waits until a test drains it, on
// the test's thread marked as the main thread (blocking work there aborts).
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "shell/loop.h"
#include "support/fake_record.h"

namespace tulv::testing {

class FakeLoop : public virtual shell::Loop, public virtual FakeRecord {
public:
    // Runs the posted work in order (the fake has no loop of its own).
    void drain_main();
    // Drops the main-loop work nobody will run: what it holds (a task's
    // wake-up, say) must go while the runtime it belongs to still exists.
    void drop_main();

    int exit_events = 0;

    int run() override;
    void quit() override;
    void post_to_main(std::function<void()> work) override;
    void set_exit_handler(std::function<void()> handler) override { m_exit = std::move(handler); }
    void set_deep_link_handler(std::function<void(std::vector<std::string>)> handler) override {
        m_deep_links = std::move(handler);
    }

protected:
    std::function<void(std::vector<std::string>)> m_deep_links;

private:
    // Tasks post from their own threads; the test thread drains.
    std::mutex m_posted_mutex;
    std::deque<std::function<void()>> m_posted;
    std::function<void()> m_exit;
    bool m_quit = false;
};

}  // namespace tulv::testing
