// This installation's LAN identity: the self-signed certificate and private
// key of its drop server, kept in `work/app/lan-identity.json` so that the
// fingerprint the other devices pin survives restarts. The key is this
// device's TLS identity (pinned by fingerprint), not an account secret, so it
// lives in a 0600 file beside the other state rather than in the credential
// store; the file is written whole through the atomic write and a looser mode
// found at load is tightened.
//
// Blocking (file I/O, key generation): the blocking pool or a thread that may
// block. Only the server start calls it, once per process.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tulv::drops {

inline constexpr std::string_view kIdentityFile = "work/app/lan-identity.json";
inline constexpr std::string_view kIdentityFolderInvalid = "证书目录无效。";
inline constexpr std::string_view kCannotGenerate = "无法生成证书：";
inline constexpr std::string_view kCannotCreateFolder = "无法创建证书目录：";
inline constexpr std::string_view kCannotSave = "无法保存证书：";

struct LanIdentity {
    std::string cert;  // DER
    std::string key;   // PKCS#8 DER
    // Lower-case hex SHA-256 of `cert`; computed, never stored.
    std::string fingerprint;
};

// Loads the stored identity when the file is usable, else makes, stores and
// returns a new one. Never logs; the caller does.
Result<LanIdentity> load_lan_identity(const std::filesystem::path& data_root);

// Writes the identity's file through the atomic write (0600, flushed,
// renamed): a reader never sees half of it. The error is the system's text.
Result<> store_lan_identity(const std::filesystem::path& path, const LanIdentity& identity);

// A new P-256 key and its self-signed certificate; "无法生成证书：…".
Result<LanIdentity> make_lan_identity();

// The file's exact bytes for an identity: two-space indentation, `cert`
// before `key`, no newline after the closing brace.
std::string identity_file_text(const LanIdentity& identity);

// The identity in a file's text, or none when it is not a usable file
// (not JSON, a member missing, repeated or of another type, trailing
// characters, Base64 that is not canonical).
std::optional<LanIdentity> parse_identity_file(std::string_view text);


std::string sha256_hex(std::string_view bytes);

// The oldest OpenSSL error of this thread as text (the queue is cleared).
std::string openssl_error_text();

}  // namespace tulv::drops
