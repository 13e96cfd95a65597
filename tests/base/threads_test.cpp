#include "base/threads.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "base/atomic_write.h"
#include "base/read_file.h"
#include "support/test_helpers.h"

namespace tulv::threads {
namespace {

using tulv::testing::TempDir;

#ifndef NDEBUG

TEST(ThreadRulesDeathTest, BlockingOnTheMarkedMainThreadAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    tulv::testing::write_file(dir / "small.json", "{}");
    struct Case {
        std::string_view name;
        std::function<void()> call;
        std::string message;
    };
    const Case cases[] = {
        {"the check itself", [] { assert_may_block("a test step"); }, "thread rule broken: may block: a test step"},
        {"a whole-file write", [&] { (void)atomic_write_file(dir / "out.json", "{}"); },
         "may block: writing a whole file"},
        {"a whole-file read, however small", [&] { (void)read_file(dir / "small.json"); },
         "may block: reading a whole file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                MainThreadScope loop;
                c.call();
            },
            c.message);
    }
}

TEST(ThreadRulesDeathTest, MainThreadWorkFromAnotherThreadAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            MainThreadScope loop;
            std::thread([] { assert_main_thread("showing a window"); }).join();
        },
        "thread rule broken: main thread only: showing a window");
}

#endif

TEST(ThreadRules, WhatMayBlockAndWhereMainThreadWorkRuns) {
    TempDir dir;
    // Nothing marked: start-up before the loop may block anywhere.
    assert_may_block("before the loop");
    assert_main_thread("before the loop");
    EXPECT_FALSE(is_main_thread());
    {
        MainThreadScope loop;
        EXPECT_TRUE(is_main_thread());
        assert_main_thread("on the loop");
        // Other threads may block while the main thread is marked.
        bool written = false;
        std::thread([&] { written = atomic_write_file(dir / "a.json", "{}").has_value(); }).join();
        EXPECT_TRUE(written);
        // The exit path may wait once the loop stopped dispatching.
        AllowBlocking exit;
        EXPECT_EQ(read_file(dir / "a.json").value_or(""), "{}");
    }
    // The scope gives the mark back.
    EXPECT_FALSE(is_main_thread());
    assert_may_block("after the loop");
}

}  // namespace
}  // namespace tulv::threads
