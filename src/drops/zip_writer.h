// A stored-only ZIP writer with fixed bytes: every local header carries the
// ZIP64 sizes (0xFFFFFFFF in the 32-bit fields), so files of any size fit
// without a data descriptor; the CRC and sizes are patched in place once an
// entry's data is written. Entries are UTF-8 named, version 4.5, made by
// Unix, dated 1980-01-01 00:00, with modes 040755 (folders) and 0100644
// (files). ZIP64 end records are written only when the counts or offsets
// need them. The same entries always give the same bytes.
//
// Blocking file I/O; one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/fd.h"
#include "base/result.h"

namespace tulv::drops {

inline constexpr std::string_view kZipNameTooLong = "ZIP 条目名太长。";
inline constexpr std::string_view kZipEntryOpen = "ZIP 条目还没写完。";
inline constexpr std::string_view kZipNoEntry = "没有打开的 ZIP 条目。";

// "unreadable: " and the system's text for an errno value.
std::string unreadable_errno(int error);

class ZipWriter {
public:
    // Creates (or truncates) the archive file. The error is `unreadable_errno`'s.
    static Result<ZipWriter> create(const std::filesystem::path& path);

    ZipWriter(ZipWriter&& other) noexcept;
    ZipWriter& operator=(ZipWriter&&) = delete;
    ~ZipWriter();

    // `name` without the trailing "/", which the entry gets.
    Result<> add_folder(std::string_view name);
    Result<> begin_file(std::string_view name);
    Result<> write(std::span<const char> bytes);
    Result<> end_file();
    // Central directory and end records, then the file is flushed and closed.
    Result<> finish();

private:
    struct Entry {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
        bool folder = false;
    };

    explicit ZipWriter(UniqueFd fd);
    Result<> start_entry(std::string name, bool folder);
    Result<> put(std::span<const char> bytes);
    Result<> flush();
    Result<> write_at(std::uint64_t offset, std::span<const char> bytes);

    UniqueFd m_fd;
    std::vector<char> m_buffer;
    std::uint64_t m_written = 0;  // bytes given to put(), flushed or not
    std::vector<Entry> m_entries;
    bool m_in_file = false;
};

}  // namespace tulv::drops
