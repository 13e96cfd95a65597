#include "drops/zip_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

namespace tulv::drops {
namespace {

constexpr std::size_t kZipBufferSize = 8 * 1024;
constexpr std::uint16_t kZipVersion = 45;
constexpr std::uint16_t kZipMadeByUnix = (3 << 8) | kZipVersion;
constexpr std::uint16_t kZipUtf8Flag = 0x0800;
constexpr std::uint16_t kZipDosTime = 0x0000;
constexpr std::uint16_t kZipDosDate = 0x0021;
constexpr std::uint32_t kZipFolderAttributes = (040755u << 16) | 0x10;  // with the DOS folder bit
constexpr std::uint32_t kZipFileAttributes = 0100644u << 16;
constexpr std::uint32_t kZipMax32 = 0xFFFFFFFF;
constexpr std::uint16_t kZipMax16 = 0xFFFF;
// Offsets inside a local header: CRC, then the two sizes in its ZIP64 extra.
constexpr std::uint64_t kZipCrcAt = 14;
constexpr std::uint64_t kZipNameAt = 30;

class ZipBytes {
public:
    ZipBytes& u16(std::uint16_t v) { return raw(v, 2); }
    ZipBytes& u32(std::uint32_t v) { return raw(v, 4); }
    ZipBytes& u64(std::uint64_t v) { return raw(v, 8); }
    ZipBytes& text(std::string_view s) {
        m_out.append(s);
        return *this;
    }
    std::span<const char> span() const { return {m_out.data(), m_out.size()}; }
    std::size_t size() const { return m_out.size(); }

private:
    ZipBytes& raw(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) m_out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    std::string m_out;
};

std::uint32_t zip_clamp32(std::uint64_t v) { return v >= kZipMax32 ? kZipMax32 : static_cast<std::uint32_t>(v); }

}  // namespace

std::string unreadable_errno(int error) { return "unreadable: " + std::generic_category().message(error); }

Result<ZipWriter> ZipWriter::create(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) return fail(unreadable_errno(errno));
    return ZipWriter(std::move(fd));
}

ZipWriter::ZipWriter(UniqueFd fd) : m_fd(std::move(fd)) { m_buffer.reserve(kZipBufferSize); }

ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : m_fd(std::move(other.m_fd)),
      m_buffer(std::move(other.m_buffer)),
      m_written(other.m_written),
      m_entries(std::move(other.m_entries)),
      m_in_file(other.m_in_file) {}

ZipWriter::~ZipWriter() = default;

Result<> ZipWriter::add_folder(std::string_view name) { return start_entry(std::string(name) + "/", true); }

Result<> ZipWriter::begin_file(std::string_view name) {
    TRY(start_entry(std::string(name), false));
    m_in_file = true;
    return {};
}

Result<> ZipWriter::start_entry(std::string name, bool folder) {
    if (m_in_file) return fail(std::string(kZipEntryOpen));
    if (name.size() > kZipMax16) return fail(std::string(kZipNameTooLong));
    ZipBytes header;
    header.u32(0x04034b50).u16(kZipVersion).u16(kZipUtf8Flag).u16(0).u16(kZipDosTime).u16(kZipDosDate);
    header.u32(0).u32(kZipMax32).u32(kZipMax32);
    header.u16(static_cast<std::uint16_t>(name.size())).u16(20).text(name);
    header.u16(0x0001).u16(16).u64(0).u64(0);
    m_entries.push_back(Entry{std::move(name), 0, 0, m_written, folder});
    return put(header.span());
}

Result<> ZipWriter::write(std::span<const char> bytes) {
    if (!m_in_file) return fail(std::string(kZipNoEntry));
    auto& entry = m_entries.back();
    // zlib's crc32 takes a 32-bit length: long pieces go in parts.
    for (std::size_t at = 0; at < bytes.size();) {
        const auto n = std::min<std::size_t>(bytes.size() - at, std::numeric_limits<std::uint32_t>::max());
        entry.crc = static_cast<std::uint32_t>(
            ::crc32(entry.crc, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(n)));
        at += n;
    }
    entry.size += bytes.size();
    return put(bytes);
}

Result<> ZipWriter::end_file() {
    if (!m_in_file) return fail(std::string(kZipNoEntry));
    m_in_file = false;
    const auto& entry = m_entries.back();
    TRY(flush());
    ZipBytes crc;
    crc.u32(entry.crc);
    TRY(write_at(entry.offset + kZipCrcAt, crc.span()));
    ZipBytes sizes;
    sizes.u64(entry.size).u64(entry.size);
    return write_at(entry.offset + kZipNameAt + entry.name.size() + 4, sizes.span());
}

Result<> ZipWriter::finish() {
    if (m_in_file) return fail(std::string(kZipEntryOpen));
    const std::uint64_t directory_at = m_written;
    for (const auto& e : m_entries) {
        ZipBytes extra;
        if (e.size >= kZipMax32) extra.u64(e.size).u64(e.size);
        if (e.offset >= kZipMax32) extra.u64(e.offset);
        ZipBytes central;
        central.u32(0x02014b50).u16(kZipMadeByUnix).u16(kZipVersion).u16(kZipUtf8Flag).u16(0).u16(kZipDosTime).u16(kZipDosDate);
        central.u32(e.crc).u32(zip_clamp32(e.size)).u32(zip_clamp32(e.size));
        const auto extra_size = extra.size() == 0 ? 0 : extra.size() + 4;
        central.u16(static_cast<std::uint16_t>(e.name.size())).u16(static_cast<std::uint16_t>(extra_size)).u16(0);
        central.u16(0).u16(0).u32(e.folder ? kZipFolderAttributes : kZipFileAttributes).u32(zip_clamp32(e.offset));
        central.text(e.name);
        if (extra.size() > 0) central.u16(0x0001).u16(static_cast<std::uint16_t>(extra.size())).text(
            std::string_view(extra.span().data(), extra.size()));
        TRY(put(central.span()));
    }
    const std::uint64_t directory_size = m_written - directory_at;
    const std::uint64_t count = m_entries.size();
    const bool zip64 = count >= kZipMax16 || directory_size >= kZipMax32 || directory_at >= kZipMax32;
    ZipBytes end;
    if (zip64) {
        const std::uint64_t record_at = m_written;
        end.u32(0x06064b50).u64(44).u16(kZipMadeByUnix).u16(kZipVersion).u32(0).u32(0);
        end.u64(count).u64(count).u64(directory_size).u64(directory_at);
        end.u32(0x07064b50).u32(0).u64(record_at).u32(1);
    }
    const auto count16 = count >= kZipMax16 ? kZipMax16 : static_cast<std::uint16_t>(count);
    end.u32(0x06054b50).u16(0).u16(0).u16(count16).u16(count16);
    end.u32(zip_clamp32(directory_size)).u32(zip_clamp32(directory_at)).u16(0);
    TRY(put(end.span()));
    TRY(flush());
    if (const int error = m_fd.close(); error != 0) return fail(unreadable_errno(error));
    return {};
}

Result<> ZipWriter::put(std::span<const char> bytes) {
    if (m_buffer.size() + bytes.size() > kZipBufferSize) TRY(flush());
    if (bytes.size() < kZipBufferSize) {
        m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
        m_written += bytes.size();
        return {};
    }
    const auto at = m_written;
    m_written += bytes.size();
    return write_at(at, bytes);
}

Result<> ZipWriter::flush() {
    if (m_buffer.empty()) return {};
    // `m_written` counts the buffered bytes: they start where it ends.
    auto written = write_at(m_written - m_buffer.size(), m_buffer);
    m_buffer.clear();
    return written;
}

// Positioned writes: patching a header never moves the append position.
Result<> ZipWriter::write_at(std::uint64_t offset, std::span<const char> bytes) {
    if (!m_fd) return fail(unreadable_errno(EBADF));
    const auto written = pwrite_all(m_fd.get(), {bytes.data(), bytes.size()}, offset);
    if (!written) return fail(unreadable_errno(written.error()));
    return {};
}

}  // namespace tulv::drops
