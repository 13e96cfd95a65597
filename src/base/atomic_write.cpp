#include "base/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/runtime.h"
#include "base/utf8.h"

namespace tulv {
namespace {

std::atomic<std::uint64_t> g_blocking_writes{0};
std::atomic<std::uint64_t> g_awaited_writes{0};

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

Result<> make_parent(const std::filesystem::path& target) {
    const auto parent = target.parent_path();
    if (parent.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail(ec.message());
    return {};
}

Result<> write_synced(const std::filesystem::path& temp, std::string_view content) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errno_text(errno));
    for (std::size_t done = 0; done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            return fail(errno_text(code));
        }
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so a crash cannot leave an empty target.
    if (::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(errno_text(code));
    }
    if (::close(fd) != 0) return fail(errno_text(errno));
    return {};
}

Result<> replace(const std::filesystem::path& temp, const std::filesystem::path& target) {
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno_text(errno));
    return {};
}

void remove_quietly(const std::filesystem::path& temp) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
}

}  // namespace

std::string atomic_temp_name(const std::filesystem::path& target, std::uint64_t write_number) {
    std::string name = target.filename().string();
    if (name.empty() || !utf8::is_valid(name)) name = "file";
    return "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(write_number) + ".tmp";
}

Result<> atomic_write_file(const std::filesystem::path& target, std::string_view content) {
    TRY(make_parent(target));
    const auto temp = target.parent_path() / atomic_temp_name(target, g_blocking_writes.fetch_add(1));
    if (auto written = write_synced(temp, content); !written) {
        remove_quietly(temp);
        return written;
    }
    if (auto renamed = replace(temp, target); !renamed) {
        remove_quietly(temp);
        return renamed;
    }
    return {};
}

Task<Result<>> write_file_atomic(Executor pool, std::filesystem::path target, std::string content) {
    // Each step is named before it is awaited: GCC 12 mishandles lambdas
    // written inside a co_await expression.
    auto make_folder = [&] { return make_parent(target); };
    auto parent = co_await blocking(pool, make_folder);
    CO_TRY(parent);
    const auto temp = target.parent_path() / atomic_temp_name(target, g_awaited_writes.fetch_add(1));
    auto discard = [&] { remove_quietly(temp); };
    auto write = [&] { return write_synced(temp, content); };
    auto written = co_await blocking(pool, write);
    if (!written) {
        co_await blocking(pool, discard);
        co_return written;
    }
    auto rename = [&] { return replace(temp, target); };
    auto renamed = co_await blocking(pool, rename);
    if (!renamed) {
        co_await blocking(pool, discard);
        co_return renamed;
    }
    co_return Result<>{};
}

}  // namespace tulv
