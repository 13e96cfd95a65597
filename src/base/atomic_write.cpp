#include "base/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "base/fd.h"
#include "base/runtime.h"
#include "base/text.h"
#include "base/threads.h"
#include "base/utf8.h"

namespace tulv {
namespace {

// One counter for both forms: two writes of this process never take the same
// number, whichever form and thread they use.
std::atomic<std::uint64_t> g_writes{0};

// Another process with the same pid (a container, a restarted program that
// left a temporary behind) may still meet the same number: random bits and
// the exclusive create keep them apart.
std::uint32_t random_bits() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return static_cast<std::uint32_t>(generator());
}

constexpr int kNameAttempts = 4;

Result<> make_parent(const std::filesystem::path& target) {
    const auto parent = target.parent_path();
    if (parent.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail(ec.message());
    return {};
}

// The temporary, created exclusively under a fresh name.
Result<std::pair<UniqueFd, std::filesystem::path>> create_temporary(const std::filesystem::path& target) {
    for (int attempt = 0;; ++attempt) {
        auto temp = target.parent_path() / atomic_temp_name(target, g_writes.fetch_add(1), random_bits());
        UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd) return std::make_pair(std::move(fd), std::move(temp));
        if (errno != EEXIST || attempt + 1 == kNameAttempts) return fail(text::errno_text(errno));
    }
}

// Flushed and closed; the descriptor is gone either way.
Result<> sync_and_close(UniqueFd fd) {
    // Flushed before the rename, so a crash cannot leave an empty target.
    if (::fsync(fd.get()) != 0) return fail(text::errno_text(errno));
    if (const int error = fd.close(); error != 0) return fail(text::errno_text(error));
    return {};
}

Result<> write_synced(UniqueFd fd, std::string_view content, unsigned mode) {
    threads::assert_may_block("writing a whole file");
    // Set on the descriptor, so that the umask does not narrow it.
    if (mode != kPrivateFileMode && ::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0)
        return fail(text::errno_text(errno));
    if (auto written = write_all(fd.get(), content); !written) return fail(text::errno_text(written.error()));
    return sync_and_close(std::move(fd));
}

// Without flushing the folder, a crash after the rename may bring back the
// old name's entry: the new content would be written but not be the file.
Result<> sync_folder(const std::filesystem::path& target) {
    threads::assert_may_block("flushing a folder");
    const auto parent = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    const UniqueFd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return fail(text::errno_text(errno));
    if (::fsync(fd.get()) != 0) return fail(text::errno_text(errno));
    return {};
}

Result<> replace(const std::filesystem::path& temp, const std::filesystem::path& target) {
    threads::assert_may_block("renaming a file");
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(text::errno_text(errno));
    return sync_folder(target);
}

void remove_quietly(const std::filesystem::path& temp) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
}

// The temporary written and flushed; its name, or the error with nothing left.
Result<std::filesystem::path> write_temporary(const std::filesystem::path& target, std::string_view content,
                                              unsigned mode) {
    auto [fd, temp] = TRY(create_temporary(target));
    if (auto written = write_synced(std::move(fd), content, mode); !written) {
        remove_quietly(temp);
        return std::unexpected(std::move(written).error());
    }
    return std::move(temp);
}

Result<> rename_into_place(const std::filesystem::path& temp, const std::filesystem::path& target) {
    auto renamed = replace(temp, target);
    // A failed folder flush comes after a successful rename: the temporary
    // is gone already and removing it again does nothing.
    if (!renamed) remove_quietly(temp);
    return renamed;
}

}  // namespace

std::string atomic_temp_name(const std::filesystem::path& target, std::uint64_t write_number, std::uint32_t random) {
    std::string name = target.filename().string();
    if (name.empty() || !utf8::is_valid(name)) name = "file";
    return fmt::format(".{}.{}.{}.{:08x}.tmp", name, ::getpid(), write_number, random);
}

bool is_atomic_temp_name(std::string_view name) {
    // ".<name>.<pid>.<n>.<8 hex>.tmp", read from the end: the target's own
    // name may hold dots.
    constexpr std::string_view suffix = ".tmp";
    if (!name.starts_with('.') || !name.ends_with(suffix)) return false;
    name.remove_suffix(suffix.size());
    const auto field = [&name](std::string_view digits) {
        const auto dot = name.rfind('.');
        if (dot == std::string_view::npos || dot + 1 == name.size()) return std::string_view();
        auto part = name.substr(dot + 1);
        name = name.substr(0, dot);
        return part.find_first_not_of(digits) == std::string_view::npos ? part : std::string_view();
    };
    const auto random = field("0123456789abcdef");
    if (random.size() != 8) return false;
    if (field("0123456789").empty() || field("0123456789").empty()) return false;
    // What is left is "." and the target's name.
    return name.size() > 1;
}

Result<> atomic_write_file(const std::filesystem::path& target, std::string_view content, unsigned mode) {
    TRY(make_parent(target));
    const auto temp = TRY(write_temporary(target, content, mode));
    return rename_into_place(temp, target);
}

Task<Result<>> write_file_atomic(Executor pool, std::filesystem::path target, std::string content) {
    // Each step is named before it is awaited: GCC 12 mishandles lambdas
    // written inside a co_await expression.
    auto make_folder = [&] { return make_parent(target); };
    auto parent = co_await blocking(pool, make_folder);
    CO_TRY(parent);
    auto write = [&] { return write_temporary(target, content, kPrivateFileMode); };
    auto temp = co_await blocking(pool, write);
    // Checked by hand: CO_TRY would move the name out of `temp`.
    if (!temp) co_return std::unexpected(std::move(temp).error());
    auto rename = [&] { return rename_into_place(*temp, target); };
    auto renamed = co_await blocking(pool, rename);
    co_return renamed;
}

AtomicFile::AtomicFile(std::filesystem::path target, std::filesystem::path temp, UniqueFd fd)
    : m_target(std::move(target)), m_temp(std::move(temp)), m_fd(std::move(fd)) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : m_target(std::move(other.m_target)), m_temp(std::move(other.m_temp)), m_fd(std::move(other.m_fd)) {
    other.m_temp.clear();
}

AtomicFile::~AtomicFile() {
    m_fd.reset();
    if (!m_temp.empty()) remove_quietly(m_temp);
}

Result<AtomicFile> AtomicFile::create(const std::filesystem::path& target) {
    threads::assert_may_block("creating a file");
    TRY(make_parent(target));
    auto [fd, temp] = TRY(create_temporary(target));
    return AtomicFile(target, std::move(temp), std::move(fd));
}

Result<> AtomicFile::write(std::string_view bytes) {
    if (!m_fd) return fail(text::errno_text(EBADF));
    if (auto written = write_all(m_fd.get(), bytes); !written) return fail(text::errno_text(written.error()));
    return {};
}

Result<> AtomicFile::commit() {
    if (!m_fd) return fail(text::errno_text(EBADF));
    TRY(sync_and_close(std::move(m_fd)));
    auto renamed = rename_into_place(m_temp, m_target);
    m_temp.clear();
    return renamed;
}

}  // namespace tulv
