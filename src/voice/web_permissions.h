// The web views' own permission store: the player's consent that the app's
// pages may use the microphone, given once in the chat window's sheet and
// kept across runs in `work/app/web-permissions.json` (0600) as a list of
// {"kind":"microphone","origin":…,"state":"allow"}. The shell's answer to a
// page's microphone request reads it (shell/permission_request.h). Only
// Allow is ever written and nothing removes it.
//
// The file is read once when the store is made; reads answer from memory
// (any thread, never waiting, so the main thread may ask). `allow_microphone`
// writes the file: blocking, never on the main thread. A file that cannot be
// read is kept as it is: the store then allows nothing and refuses to write
// over it, with the reason as its error.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.h"
#include "base/record.h"
#include "base/result.h"

namespace tulv::voice {
struct Context;
}

namespace tulv::voice {

class WebPermissions {
public:
    explicit WebPermissions(std::filesystem::path file);

    static std::filesystem::path file_in(const std::filesystem::path& data_dir);

    // Whether the microphone is allowed for `origin` (the first stored
    // microphone entry of that origin decides).
    bool microphone_allowed(std::string_view origin) const;
    // Stores Allow for `origin`; blocking.
    Result<> allow_microphone(std::string_view origin);
    // Why the file could not be read at start; none when it was.
    std::optional<std::string> load_error() const;

    struct Entry {
        std::string kind;
        std::string origin;
        std::string state;
    };

private:
    struct Stored {
        std::vector<Entry> entries;
        std::optional<std::string> load_error;
    };

    const std::filesystem::path m_file;
    mutable Guarded<Stored> m_stored;
    // Serialises writers of the file, one read-change-write at a time.
    std::mutex m_write_mutex;
};

// The store file: a list of these, in the list's order.
BOOST_DESCRIBE_STRUCT(WebPermissions::Entry, (), (kind, origin, state))

// Lets the shell answer the pages' permission requests from the store
// (shell/permission_request.h); logs `web_permissions_unreadable` when the
// store's file could not be read. The set-up step, main thread.
void install_permission_answer(Context& ctx);

// The entries of a store file's text; an error for anything else than a
// list of such objects with string fields.
Result<std::vector<WebPermissions::Entry>> parse_web_permissions(std::string_view text);

}  // namespace tulv::voice
