#include "support/fake_shell.h"

#include <nlohmann/json.hpp>

#include "base/threads.h"

namespace tulv::testing {

void FakeShell::deliver_deep_links(std::vector<std::string> urls) {
    threads::MainThreadScope loop;
    emit(std::string(shell::kDeepLinkEvent), nlohmann::json(urls).dump());
    if (m_deep_links) m_deep_links(std::move(urls));
}

}  // namespace tulv::testing
