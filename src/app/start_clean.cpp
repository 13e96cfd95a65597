#include "app/start_clean.h"

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include "base/atomic_write.h"
#include "base/threads.h"

namespace tulv::app {
namespace {

namespace fs = std::filesystem;

bool is_stale_temporary(const fs::directory_entry& entry, fs::file_time_type started) {
    if (!is_atomic_temp_name(entry.path().filename().string())) return false;
    std::error_code ec;
    // A link or a folder of that name is no temporary of ours.
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) return false;
    const auto written = entry.last_write_time(ec);
    return !ec && written < started;
}

}  // namespace

TemporaryClean remove_stale_temporaries(const fs::path& root, fs::file_time_type started) {
    threads::assert_may_block("removing stale temporary files");
    TemporaryClean clean;
    const fs::path webview = root / "work" / "webview";
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->path() == webview && it->is_directory(type_ec)) {
            it.disable_recursion_pending();
            continue;
        }
        if (!is_stale_temporary(*it, started)) continue;
        if (fs::remove(it->path(), type_ec)) ++clean.removed;
        else ++clean.failed;
    }
    return clean;
}

void start_temporary_clean(Executor blocking, log::Logger logger, fs::path root, fs::file_time_type started) {
    boost::asio::post(blocking, [logger = std::move(logger), root = std::move(root), started] {
        const auto clean = remove_stale_temporaries(root, started);
        log::log_event(logger, log::LogModule::app, clean.failed ? log::LogLevel::warn : log::LogLevel::info,
                       "stale_temporaries_removed", std::nullopt,
                       nlohmann::json{{"count", clean.removed}, {"failed", clean.failed}});
    });
}

}  // namespace tulv::app
