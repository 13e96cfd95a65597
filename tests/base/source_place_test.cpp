#include "base/source_place.h"

#include <gtest/gtest.h>

#include <boost/throw_exception.hpp>
#include <functional>
#include <stdexcept>

namespace tulv {
namespace {

// Paths as a compiler may be given them: from the root this build compiled
// from, relative to the build folder (a compiler cache rewrites them so), or
// outside the source tree altogether.
TEST(SourcePlace, PathsAreTakenFromTheSourceRoot) {
    const std::string here = __FILE__;
    const std::string root = here.substr(0, here.size() - std::string_view("tests/base/source_place_test.cpp").size());
    struct Case {
        std::string file;
        std::string want;
    };
    const Case cases[] = {
        {here, "tests/base/source_place_test.cpp"},
        {root + "src/net/video_job.cpp", "src/net/video_job.cpp"},
        {"../../src/net/video_job.cpp", "src/net/video_job.cpp"},
        {"./src/app/app.cpp", "src/app/app.cpp"},
        // An object from a compiler cache another checkout filled.
        {"/work/other-checkout/src/app/start_job.cpp", "src/app/start_job.cpp"},
        {"/home/dev/src/tulv/tests/app/log_upload_real_test.cpp", "tests/app/log_upload_real_test.cpp"},
        {"/usr/include/boost/asio/detail/impl/scheduler.ipp", "/usr/include/boost/asio/detail/impl/scheduler.ipp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(source_relative(c.file), c.want);
    }
    EXPECT_EQ(source_place(std::source_location::current()), "tests/base/source_place_test.cpp:" + std::to_string(__LINE__));
}

TEST(SourcePlace, AnExceptionTellsWhereItWasThrownWhenItCarriesIt) {
    const auto caught = [](const std::function<void()>& fault) {
        try {
            fault();
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    };
    const int line = __LINE__ + 1;
    EXPECT_EQ(throw_site(caught([] { boost::throw_with_location(std::logic_error("x")); })),
              "tests/base/source_place_test.cpp:" + std::to_string(line));
    EXPECT_EQ(throw_site(caught([] { throw std::logic_error("x"); })), "");
    EXPECT_EQ(throw_site(caught([] { throw 7; })), "");
    EXPECT_EQ(throw_site(nullptr), "");
}

}  // namespace
}  // namespace tulv
