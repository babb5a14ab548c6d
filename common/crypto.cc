/*
 * Wraps libsodium for SHA-256, base64 and random identifiers. Every function first calls
 * EnsureSodium, so the library is initialized once, whichever thread calls first.
 */
#include "common/crypto.h"

#include <sodium.h>

#include <cstdlib>
#include <mutex>

namespace kelvra {
namespace {

void EnsureSodium() {
  static std::once_flag once;
  // call_once makes concurrent first callers wait for a single sodium_init.
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();  // no usable randomness source: nothing is safe
  });
}

}  // namespace

Sha256Digest Sha256(std::string_view bytes) {
  EnsureSodium();
  Sha256Digest digest;
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  return digest;
}

std::string Base64Encode(std::string_view bytes) {
  EnsureSodium();
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  // The reported length counts a terminating NUL: 3 bytes give 4 characters plus NUL, so 5.
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  out.pop_back();  // the terminating NUL written by libsodium
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  EnsureSodium();
  // Three bytes per four characters plus slack; 8 characters get room for 9 bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

std::string RandomId(size_t length) {
  EnsureSodium();
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string id(length, '\0');
  // The bound 62 leaves out the array's NUL, and randombytes_uniform draws without modulo bias.
  for (char& c : id) c = kAlphabet[randombytes_uniform(sizeof(kAlphabet) - 1)];
  return id;
}

}  // namespace kelvra
