// A folder whose file is larger than 4 GiB, packed for real: the archive
// needs every ZIP64 field (sizes in the local and central headers, an entry
// that starts past 4 GiB, the ZIP64 end records), and Python's zipfile and
// zipinfo read it back with the right sizes and CRCs. The file is sparse, so
// the tree takes no room; the archive takes 4 GiB and is removed at the end.
// Label `large`: kept out of the ordinary test run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "drops/packing.h"
#include "support/test_helpers.h"

namespace tulv::drops {
namespace {

using namespace tulv::testing;

constexpr std::uint64_t kBigSize = (std::uint64_t{4} << 30) + 1;
// The archive (the file's bytes and a few headers) and a margin.
constexpr std::uint64_t kRoomNeeded = 4'500'000'000;

// A sparse file of `size` bytes, holes but for a few marks: at the start,
// around the 4 GiB boundary and as the very last byte.
void write_sparse(const std::filesystem::path& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    const std::pair<std::uint64_t, std::string_view> marks[] = {
        {0, "start"}, {(std::uint64_t{4} << 30) - 3, "edge"}, {size - 1, "!"}};
    for (const auto& [at, text] : marks)
        ASSERT_EQ(::pwrite(fd, text.data(), text.size(), static_cast<off_t>(at)), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// Each entry as the archive holds it: zipfile's reading of the central
// directory (name, size, CRC, whether it starts past 4 GiB) and the local
// header's own fields (version needed, the 32-bit sizes, the ZIP64 extra's
// id and sizes); zipfile's check of every CRC; the CRC of the source file
// computed apart; whether the ZIP64 end record and locator are there.
nlohmann::json python_reading(const std::filesystem::path& archive, const std::filesystem::path& source) {
    const std::string script =
        "import json,struct,sys,zipfile,zlib\n"
        "crc=0\n"
        "with open(sys.argv[2],'rb') as f:\n"
        "  for b in iter(lambda:f.read(1<<22),b''): crc=zlib.crc32(b,crc)\n"
        "z=zipfile.ZipFile(sys.argv[1])\n"
        "out={'bad':z.testzip(),'source_crc':crc,'entries':[]}\n"
        "with open(sys.argv[1],'rb') as f:\n"
        "  for i in z.infolist():\n"
        "    f.seek(i.header_offset)\n"
        "    s,need,flags,m,t,d,c,cs,us,nl,xl=struct.unpack('<IHHHHHIIIHH',f.read(30))\n"
        "    f.seek(nl,1)\n"
        "    xid,xs,xu,xc=struct.unpack('<HHQQ',f.read(xl)[:20])\n"
        "    out['entries'].append([i.filename,i.file_size,i.CRC,i.header_offset>0xFFFFFFFF,need,cs,us,xid,xu,xc])\n"
        "  f.seek(-200,2)\n"
        "  tail=f.read()\n"
        "out['zip64_end']=b'PK\\x06\\x06' in tail and b'PK\\x06\\x07' in tail\n"
        "print(json.dumps(out))\n";
    // Reading 8 GiB through Python takes a while.
    return nlohmann::json::parse(command_output(
        "python3 -c \"" + script + "\" '" + archive.string() + "' '" + source.string() + "'", 600));
}

TEST(PackingLarge, FileOverFourGibibytesGetsZip64RecordsThatStandardToolsRead) {
    TempDir dir;
    if (std::filesystem::space(dir.path()).available < kRoomNeeded)
        GTEST_SKIP() << "needs 4.5 GB free in " << dir.path();
    const auto root = dir.path() / "in" / "Big";
    std::filesystem::create_directories(root / "z");
    const auto big = root / "big.bin";
    write_sparse(big, kBigSize);
    // Sub-folders come after files: this entry starts past 4 GiB.
    write_file(root / "z" / "after.txt", "after\n");
    const auto archive = dir.path() / "big.zip";
    Cancellation cancel;

    ASSERT_TRUE(pack_folder_zip(root, "Big", archive, cancel));
    const auto read = python_reading(archive, big);
    std::filesystem::remove(big);

    EXPECT_TRUE(read["bad"].is_null());
    EXPECT_TRUE(read["zip64_end"].get<bool>());
    const std::uint64_t crc = read["source_crc"];
    const auto m = std::uint64_t{0xFFFFFFFF};
    // name, size, CRC, starts past 4 GiB, version needed, local 32-bit sizes,
    // ZIP64 extra id and its sizes.
    const auto expected = nlohmann::json::array({
        {"Big/", 0, 0, false, 45, m, m, 1, 0, 0},
        {"Big/big.bin", kBigSize, crc, false, 45, m, m, 1, kBigSize, kBigSize},
        {"Big/z/", 0, 0, true, 45, m, m, 1, 0, 0},
        {"Big/z/after.txt", 6, 0x338533db, true, 45, m, m, 1, 6, 6},
    });
    EXPECT_EQ(read["entries"], expected);

    const auto info = command_output("sh -c \"zipinfo -v '" + archive.string() + "' 2>&1\"", 120);
    EXPECT_NE(info.find("4294967297 bytes"), std::string::npos) << info.substr(0, 4000);
    EXPECT_EQ(info.find("warning"), std::string::npos) << info.substr(0, 4000);
    EXPECT_EQ(info.find("error"), std::string::npos) << info.substr(0, 4000);
}

}  // namespace
}  // namespace tulv::drops
