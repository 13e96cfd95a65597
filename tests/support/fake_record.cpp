#include "support/fake_record.h"

namespace tulv::testing {

void FakeRecord::fail_next(std::string operation, std::string error, bool always) {
    m_failures[std::move(operation)] = Failure{std::move(error), always};
}

void FakeRecord::clear_failures() { m_failures.clear(); }

void FakeRecord::record(std::string line) {
    std::lock_guard lock(record_mutex);
    calls.push_back(std::move(line));
}

Result<> FakeRecord::check(std::string_view operation, std::string line) {
    std::lock_guard lock(record_mutex);
    calls.push_back(std::move(line));
    auto it = m_failures.find(operation);
    if (it == m_failures.end()) return {};
    auto error = it->second.error;
    if (!it->second.always) m_failures.erase(it);
    return fail(error);
}

}  // namespace tulv::testing
