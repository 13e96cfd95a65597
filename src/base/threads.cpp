#include "base/threads.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <string>
#include <string_view>
#include <thread>

namespace tulv::threads {
namespace {

// A default-constructed id belongs to no thread: nothing is marked.
std::atomic<std::thread::id> g_main_thread{};
thread_local int t_allow_blocking = 0;
thread_local std::string t_given_name;

// The rules are checked in debug builds only.
#ifndef NDEBUG
[[noreturn]] void broken_rule(const char* rule, const char* what) {
    std::fprintf(stderr, "tulv: thread rule broken: %s: %s\n", rule, what);
    std::fflush(stderr);
    std::abort();
}
#endif

}  // namespace

void name_this_thread(std::string_view name) {
    t_given_name = std::string(name);
    pthread_setname_np(pthread_self(), t_given_name.substr(0, 15).c_str());
}

const std::string& given_thread_name() { return t_given_name; }

void mark_main_thread() { g_main_thread.store(std::this_thread::get_id()); }

void clear_main_thread() { g_main_thread.store(std::thread::id()); }

bool is_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

void assert_main_thread([[maybe_unused]] const char* what) {
#ifndef NDEBUG
    const auto marked = g_main_thread.load();
    if (marked != std::thread::id() && marked != std::this_thread::get_id()) broken_rule("main thread only", what);
#endif
}

void assert_may_block([[maybe_unused]] const char* what) {
#ifndef NDEBUG
    if (t_allow_blocking == 0 && is_main_thread()) broken_rule("may block", what);
#endif
}

MainThreadScope::MainThreadScope() : m_previous(g_main_thread.exchange(std::this_thread::get_id())) {}

MainThreadScope::~MainThreadScope() { g_main_thread.store(m_previous); }

AllowBlocking::AllowBlocking() { ++t_allow_blocking; }

AllowBlocking::~AllowBlocking() { --t_allow_blocking; }

}  // namespace tulv::threads
