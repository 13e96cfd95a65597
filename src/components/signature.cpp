#include "components/signature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "base/openssl_ptr.h"

namespace tulv::components {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

Result<> refused() { return fail(std::string(kSignatureFailed)); }

std::string_view trim_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

// Strict standard base64 with padding; none for anything else.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    text = trim_line(text);
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    std::size_t length = static_cast<std::size_t>(n);
    if (text.ends_with("==")) length -= 2;
    else if (text.ends_with('=')) length -= 1;
    out.resize(length);
    return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(trim_line(text.substr(0, end)));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::optional<MinisignKey> key_from_bytes(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() != 42 || bytes[0] != 'E' || bytes[1] != 'd') return std::nullopt;
    MinisignKey key;
    std::copy_n(bytes.begin() + 2, 8, key.id.begin());
    std::copy_n(bytes.begin() + 10, 32, key.key.begin());
    return key;
}

std::optional<MinisignKey> key_from_file_text(std::string_view text) {
    const auto lines = lines_of(text);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return std::nullopt;
    const auto bytes = decode_base64(lines[1]);
    return bytes ? key_from_bytes(*bytes) : std::nullopt;
}

std::optional<MinisignSignature> signature_from_file_text(std::string_view text) {
    const auto lines = lines_of(text);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) return std::nullopt;
    const auto sig = decode_base64(lines[1]);
    const auto global = decode_base64(lines[3]);
    // "ED": the prehashed form; "Ed" signs the bytes themselves and is refused.
    if (!sig || sig->size() != 74 || (*sig)[0] != 'E' || (*sig)[1] != 'D') return std::nullopt;
    if (!global || global->size() != 64) return std::nullopt;
    MinisignSignature out;
    std::copy_n(sig->begin() + 2, 8, out.key_id.begin());
    std::copy_n(sig->begin() + 10, 64, out.signature.begin());
    out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    std::copy(global->begin(), global->end(), out.global_signature.begin());
    return out;
}

bool ed25519_verifies(const MinisignKey& key, const std::uint8_t* signature, std::string_view message) {
    openssl::Key pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    openssl::DigestContext ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx) return false;
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), signature, 64, reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

}  // namespace

Result<MinisignKey> read_public_key(std::string_view text) {
    text = trim_line(text);
    if (text.starts_with(kUntrusted)) {
        if (auto key = key_from_file_text(text)) return *key;
        return fail(std::string(kSignatureFailed));
    }
    const auto bytes = decode_base64(text);
    if (!bytes) return fail(std::string(kSignatureFailed));
    if (auto key = key_from_bytes(*bytes)) return *key;
    if (auto key = key_from_file_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())))
        return *key;
    return fail(std::string(kSignatureFailed));
}

Result<MinisignSignature> read_signature(std::string_view text) {
    text = trim_line(text);
    if (!text.starts_with(kUntrusted)) {
        const auto bytes = decode_base64(text);
        if (!bytes) return fail(std::string(kSignatureFailed));
        if (auto signature =
                signature_from_file_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())))
            return *signature;
        return fail(std::string(kSignatureFailed));
    }
    if (auto signature = signature_from_file_text(text)) return *signature;
    return fail(std::string(kSignatureFailed));
}

Result<> verify_signature(const MinisignKey& key, const MinisignSignature& signature, const Blake2bDigest& digest) {
    if (signature.key_id != key.id) return refused();
    const std::string_view hashed(reinterpret_cast<const char*>(digest.data()), digest.size());
    if (!ed25519_verifies(key, signature.signature.data(), hashed)) return refused();
    std::string global(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    global += signature.trusted_comment;
    if (!ed25519_verifies(key, signature.global_signature.data(), global)) return refused();
    return {};
}

}  // namespace tulv::components
