// Thread rules made checkable. The GTK main thread must never wait while its
// loop runs: a file write, a credential-store round trip or a network call
// there freezes every window. The program marks that thread once when its
// loop starts; the blocking primitives (whole-file writes and reads, fsync,
// the credential store) call `assert_may_block()`, and code that touches
// window state calls `assert_main_thread()`. A broken rule aborts with a
// message naming it, so the tests (built with assertions) find the caller.
//
// The checks are active in builds with assertions and compile to nothing
// under NDEBUG. Before any thread is marked, and on every other thread, both
// checks pass: start-up work before the loop may still block.
//
// Any thread.
#pragma once

#include <string>
#include <string_view>
#include <thread>

namespace tulv::threads {

// Names the calling thread: the whole name is kept as the program's own name
// for it (the one a fault report gives), and its first 15 bytes, all that
// Linux keeps, become the system's name (what `top` and a debugger show).
void name_this_thread(std::string_view name);

// The name the program gave the calling thread with `name_this_thread`;
// empty when it gave none. A thread the program never named still has a
// system name, its creator's, which is not its own.
const std::string& given_thread_name();

// The calling thread is the main thread from now on.
void mark_main_thread();

// Drops the mark, for the end of the loop and for test harnesses.
void clear_main_thread();

// "main thread only": aborts when a main thread is marked and this is
// another thread.
void assert_main_thread(const char* what);

// "may block": aborts when called on the marked main thread, unless an
// `AllowBlocking` scope is open on it.
void assert_may_block(const char* what);

// True on the marked main thread.
bool is_main_thread();

// Marks the calling thread as the main thread for the scope's lifetime and
// restores the previous mark afterwards. Test harnesses that play the main
// loop (a fake shell dispatching a page's command) hold one while they do.
class MainThreadScope {
public:
    MainThreadScope();
    ~MainThreadScope();
    MainThreadScope(const MainThreadScope&) = delete;
    MainThreadScope& operator=(const MainThreadScope&) = delete;

private:
    std::thread::id m_previous;
};

// Blocking is allowed on this thread for the scope's lifetime: the exit path
// after the loop stopped dispatching, where waiting for the last writes is
// the point. Nests.
class AllowBlocking {
public:
    AllowBlocking();
    ~AllowBlocking();
    AllowBlocking(const AllowBlocking&) = delete;
    AllowBlocking& operator=(const AllowBlocking&) = delete;
};

}  // namespace tulv::threads
