#include "game/stream_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

// Each case's bytes are read in pieces of every size from 1 byte to 512 KiB:
// the bound holds per record, so the records and the error are the same
// whatever the cut.
TEST(GameStreamReader, BoundsEachRecordNotEachPiece) {
    const std::string small = "event: turn\ndata: {}\n\n";
    const GameStreamEvent turn{"turn", "{}\n"};
    // Many small records, more than twice the bound in all.
    std::string many;
    for (int i = 0; i < 20'000; ++i) many += "event: turn\ndata: " + std::to_string(i) + "\n\n";
    Events many_records;
    for (int i = 0; i < 20'000; ++i) many_records.push_back({"turn", std::to_string(i) + "\n"});
    // A "data:" line of exactly the bound (its CR not counted) and one byte more.
    const std::string full(kStreamLimit - 5, 'x');
    const std::string half(kStreamLimit / 2, 'y');

    struct Case {
        std::string_view name;
        std::string bytes;
        Events want;
        std::optional<std::string_view> error;
    };
    const Case cases[] = {
        {"many small records", many, many_records, std::nullopt},
        {"a record of exactly the bound, CRLF", small + "data:" + full + "\r\n\r\n" + small,
         {turn, {"", full + "\n"}, turn}, std::nullopt},
        {"one byte over the bound", small + "data:x" + full + "\n\n" + small, {turn}, kStreamTooLarge},
        {"over the bound in two data lines", small + "data:" + half + "\ndata:" + half + "\n\n" + small, {turn},
         kStreamTooLarge},
        {"a comment line over the bound", small + ":" + std::string(kStreamLimit, 'c') + "\n" + small, {turn},
         kStreamTooLarge},
        {"no line feed at all", small + std::string(2 * kStreamLimit, 'z'), {turn}, kStreamTooLarge},
    };
    const std::size_t sizes[] = {1, 7, 4096, 65'536, kStreamLimit - 1, kStreamLimit, kStreamLimit + 1, 2 * kStreamLimit};
    for (const auto& c : cases) {
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(size));
            GameStreamReader reader;
            Events got;
            std::optional<std::string> error;
            for (std::size_t at = 0; at < c.bytes.size() && !error; at += size)
                if (auto fed = reader.feed(std::string_view(c.bytes).substr(at, size), got); !fed) error = fed.error();
            EXPECT_EQ(got.size(), c.want.size());
            EXPECT_TRUE(got == c.want);
            EXPECT_EQ(error, c.error);
            // A refused stream is spent: more bytes, even a whole record,
            // give the same error and nothing else.
            if (!error) continue;
            Events after;
            const auto again = reader.feed(small, after);
            EXPECT_EQ(again ? std::string("fed") : again.error(), *c.error);
            EXPECT_TRUE(after.empty());
        }
    }
}

}  // namespace
}  // namespace tulv::game
