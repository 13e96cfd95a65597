#include "game/stream_reader.h"

#include <gtest/gtest.h>

#include "support/test_helpers.h"

namespace tulv::game {
namespace {

using Events = std::vector<GameStreamEvent>;

// Feeds the pieces in order; the records of all of them, or the first error.
Result<Events> read_pieces(std::initializer_list<std::string_view> pieces) {
    GameStreamReader reader;
    Events all;
    for (const auto piece : pieces) {
        auto records = reader.feed(piece);
        if (!records) return std::unexpected(records.error());
        all.insert(all.end(), records->begin(), records->end());
    }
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
        GameStreamReader reader;
        Events all;
        for (const auto piece : c.pieces) {
            auto records = reader.feed(piece);
            ASSERT_TRUE(records) << records.error();
            all.insert(all.end(), records->begin(), records->end());
        }
        EXPECT_EQ(all, c.want);
    }
}

TEST(GameStreamReader, RefusesBadUtf8AndUnboundedInput) {
    EXPECT_EQ(read_pieces({"data: \xff\n\n"}).error(), kStreamNotUtf8);
    // Exactly the bound passes; one byte more ends the stream, whether it
    // waits for its line feed or sits in the collected data.
    EXPECT_TRUE(read_pieces({std::string(kStreamLimit, 'x')}));
    EXPECT_EQ(read_pieces({std::string(kStreamLimit + 1, 'x')}).error(), kStreamTooLarge);
    const std::string data = "data: " + std::string(kStreamLimit - 10, 'y') + "\n";
    EXPECT_EQ(read_pieces({data, std::string(10, 'z')}).error(), kStreamTooLarge);
}

}  // namespace
}  // namespace tulv::game
