// Hashing and encodings shared by the shell, its build tools and the local backend.
// Backed by libsodium; every function is thread-safe once sodium_init() has run, which
// EnsureSodium() does on first use.
#ifndef KELVRA_COMMON_CRYPTO_H_
#define KELVRA_COMMON_CRYPTO_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(std::string_view bytes);

// Standard base64 (RFC 4648 section 4) with padding.
std::string Base64Encode(std::string_view bytes);
// Decodes standard base64 with padding; nullopt when the text is not exactly that.
std::optional<std::string> Base64Decode(std::string_view text);

// `length` characters of [A-Za-z0-9] from the system's secure random source.
std::string RandomId(size_t length);

}  // namespace kelvra

#endif  // KELVRA_COMMON_CRYPTO_H_
