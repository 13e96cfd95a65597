#include "game/stream_reader.h"

#include <gtest/gtest.h>

#include "base/result.h"
#include "support/test_helpers.h"

namespace tulv::game {
namespace {

using Events = std::vector<GameStreamEvent>;

// Feeds the pieces in order; the records of all of them, or the first error.
Result<Events> read_pieces(const std::vector<std::string_view>& pieces) {
    GameStreamReader reader;
    Events all;
    for (const auto piece : pieces) TRY(reader.feed(piece, all));
    return all;
}

TEST(GameStreamReader, BuildsRecordsByTheStreamsRules) {
    struct Case {
        std::string_view name;
        std::vector<std::string_view> pieces;
        Events want;
    };
    const Case cases[] = {
        {"LF and CRLF endings alike", {"event: turn\r\ndata: {}\r\n\r\nevent: resync\n\n"},
         {{"turn", "{}\n"}, {"resync", ""}}},
        {"every trailing CR is cut", {"event: state\r\r\ndata:1\r\r\n\r\n"}, {{"state", "1\n"}}},
        {"two data lines joined, blanks after the colon dropped", {"data:  {\"a\":\ndata:1}\n\n"},
         {{"", "{\"a\":\n1}\n"}}},
        {"comments and other fields skipped", {": keep-alive\nid: 7\nretry: 5\nevent:  outreach  \ndata:{}\n\n"},
         {{"outreach", "{}\n"}}},
        {"a line split across chunks", {"eve", "nt: tu", "rn\nda", "ta: x\n", "\n"}, {{"turn", "x\n"}}},
        {"a chunk boundary inside a UTF-8 sequence", {"data: \xe4\xbd", "\xa0\n\n"}, {{"", "\xe4\xbd\xa0\n"}}},
        {"a record without its empty line is not given", {"event: turn\ndata: x\n"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string_view> pieces(c.pieces.begin(), c.pieces.end());
        auto all = read_pieces(pieces);
        ASSERT_TRUE(all) << all.error();
        EXPECT_EQ(*all, c.want);
    }
}

TEST(GameStreamReader, RefusesBadUtf8AndUnboundedInput) {
    EXPECT_EQ(read_pieces({"data: \xff\n\n"}).error(), kStreamNotUtf8);
    // What was complete before the bad line is given with the error.
    GameStreamReader reader;
    Events before;
    EXPECT_FALSE(reader.feed("event: turn\ndata: 1\n\ndata: \xc3\n\n", before));
    EXPECT_EQ(before, (Events{{"turn", "1\n"}}));
    // Exactly the bound passes; one byte more ends the stream, whether it
    // waits for its line feed or sits in the collected data.
    const std::string exact(kStreamLimit, 'x');
    EXPECT_TRUE(read_pieces({exact}));
    const std::string over(kStreamLimit + 1, 'x');
    EXPECT_EQ(read_pieces({over}).error(), kStreamTooLarge);
    const std::string data = "data: " + std::string(kStreamLimit - 10, 'y') + "\n";
    const std::string ten(10, 'z');
    EXPECT_EQ(read_pieces({data, ten}).error(), kStreamTooLarge);
}

}  // namespace
}  // namespace tulv::game
