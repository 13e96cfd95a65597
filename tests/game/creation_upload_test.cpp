#include "game/creation_upload.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_helpers.h"

namespace tulv::game::creation {
namespace {

// Everything the body gives, piece by piece, until its end or its failure.
std::string drain(net::BodySource& body, std::string& error) {
    std::string out;
    char buffer[4096];
    for (;;) {
        auto n = body(buffer, sizeof buffer);
        if (!n) {
            error = n.error();
            return out;
        }
        if (*n == 0) return out;
        out.append(buffer, *n);
    }
}

TEST(SizedFileBody, SendsExactlyTheCheckedFileAndNoticesAChange) {
    testing::TempDir dir;
    struct Case {
        std::string name;
        std::size_t on_disk;
        std::uint64_t checked;
        std::size_t want_sent;
        bool want_changed;
    };
    const Case cases[] = {
        {"same size", 10'000, 10'000, 10'000, false},
        {"shrank", 5'000, 10'000, 5'000, true},
        {"grew", 10'001, 10'000, 8'192, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / c.name;
        std::ofstream(file, std::ios::binary) << std::string(c.on_disk, 'v');
        auto changed = std::make_shared<std::atomic<bool>>(false);
        auto body = sized_file_body(file, c.checked, changed);
        std::string error;
        const std::string sent = drain(body, error);
        EXPECT_EQ(sent.size(), c.want_sent);
        EXPECT_EQ(changed->load(), c.want_changed);
        EXPECT_EQ(error, c.want_changed ? "无法读取所选文件。" : "");
    }

    // A body opened again starts from the first byte (the gateway's resend).
    const auto file = dir / "again";
    std::ofstream(file, std::ios::binary) << "abcdef";
    auto changed = std::make_shared<std::atomic<bool>>(false);
    auto first = sized_file_body(file, 6, changed);
    char two[2];
    ASSERT_EQ(first(two, 2).value_or(0), 2u);
    auto again = sized_file_body(file, 6, changed);
    std::string error;
    EXPECT_EQ(drain(again, error), "abcdef");
}

TEST(ActionSizeLimit, CountsMebibytesAndLiftsWhenTooLargeToCount) {
    EXPECT_EQ(action_size_limit(10), std::optional<std::uint64_t>(10'485'760));
    EXPECT_EQ(action_size_limit(0), std::optional<std::uint64_t>(0));
    EXPECT_EQ(action_size_limit((std::uint64_t{1} << 44) - 1), std::optional<std::uint64_t>(UINT64_MAX - 1'048'575));
    EXPECT_EQ(action_size_limit(std::uint64_t{1} << 44), std::nullopt);
}

}  // namespace
}  // namespace tulv::game::creation
