#include "support/fake_loop.h"

#include "base/threads.h"

namespace tulv::testing {

void FakeLoop::drop_main() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_posted_mutex);
        dropped.swap(m_posted);
    }
}

void FakeLoop::drain_main() {
    threads::MainThreadScope loop;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(m_posted_mutex);
            if (m_posted.empty()) return;
            work = std::move(m_posted.front());
            m_posted.pop_front();
        }
        work();
    }
}

int FakeLoop::run() {
    record("run");
    for (;;) {
        drain_main();
        std::lock_guard lock(m_posted_mutex);
        if (m_quit || m_posted.empty()) break;
    }
    ++exit_events;
    if (m_exit) m_exit();
    return 0;
}

void FakeLoop::quit() {
    record("quit");
    std::lock_guard lock(m_posted_mutex);
    m_quit = true;
}

void FakeLoop::post_to_main(std::function<void()> work) {
    std::lock_guard lock(m_posted_mutex);
    m_posted.push_back(std::move(work));
}

}  // namespace tulv::testing
