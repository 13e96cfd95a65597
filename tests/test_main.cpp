// The entry of every test program. Outside CI a test may skip when this
// machine lacks what it needs (an X display, the keyring, a tool); under
// CI=true a skip fails the program instead, because there a missing display
// or keyring is a fault of the set-up, and a skipped test would pass unseen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string_view>

namespace {

bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::string_view(ci) == "true";
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const auto& unit = *testing::UnitTest::GetInstance();
    if (status != 0 || !in_ci() || unit.skipped_test_count() == 0) return status;
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const auto& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const auto& test = *suite.GetTestInfo(j);
            if (test.result()->Skipped())
                std::cerr << "skipped under CI=true: " << suite.name() << "." << test.name() << "\n";
        }
    }
    return 1;
}
