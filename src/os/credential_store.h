// The operating system's credential store: secrets at rest (the session token,
// the media-cache key) live here, never in the JSON files. One generic entry
// per name under the application's identifier; each entry holds one text.
//
// Every call is a blocking round trip to the store (a D-Bus call on Linux,
// which may wait for the store to start or unlock). Call it from the blocking
// pool or from a thread that may block, never from the main (GTK) thread or a
// coroutine on the asynchronous runtime. Each call has its own deadline, so a
// store that does not answer ends in an error, not a hang. Calls from several
// threads are safe; callers that need a read-then-write to be atomic hold
// their own lock around both.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tulv::os {

// The entries the program keeps.
inline constexpr std::string_view kSessionTokenEntry = "session-token";
inline constexpr std::string_view kCacheKeyEntry = "cache-key";

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The entry's text; nothing when the entry does not exist. The error is
    // the store's own technical text, for the log; callers answer the player
    // with their own sentence.
    virtual Result<std::optional<std::string>> read(std::string_view name) = 0;

    // Creates the entry or replaces its text.
    virtual Result<> write(std::string_view name, std::string_view secret) = 0;

    // Deletes the entry: true when one was deleted, false when there was none
    // (which callers usually count as done).
    virtual Result<bool> remove(std::string_view name) = 0;
};

}  // namespace tulv::os
