/*
 * Checks minisign signatures with libsodium. VerifyUpdateSignature base64-decodes both files,
 * requires the signature file to be UTF-8 text, and hands them to VerifyMinisign. VerifyMinisign
 * splits the files into lines, checks the decoded sizes, the algorithm tag and the key id, then
 * verifies two Ed25519 signatures: one over the data or its hash, and one over that signature plus
 * the trusted comment.
 */
#include "shell/update/minisign.h"

#include <sodium.h>

#include <string>
#include <vector>

#include "common/crypto.h"

namespace kelvra::update {
namespace {

constexpr size_t kKeyIdBytes = 8;

Status Refused(const char* message) { return Status::InvalidArgument(message); }

// The lines of a file, without line ends (CR LF or LF).
std::vector<std::string_view> Lines(std::string_view text) {
  // A final line end yields no empty last line: "a\r\nb\n" gives {"a", "b"}. Empty lines in the
  // middle are kept, so the indexes used below match the file's lines.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool ValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Sequence length comes from the lead byte: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4.
    // Any other lead byte, such as 0xFF, makes the text invalid, as does a sequence cut short by
    // the end.
    const size_t length = c < 0x80           ? 1
                          : (c >> 5) == 0x6  ? 2
                          : (c >> 4) == 0xE  ? 3
                          : (c >> 3) == 0x1E ? 4
                                             : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    }
    i += length;
  }
  return true;
}

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

Status VerifyMinisign(std::string_view public_key_file, std::string_view signature_file,
                      std::string_view data) {
  if (sodium_init() < 0) return Status::Internal("libsodium is not usable");
  const auto key_lines = Lines(public_key_file);
  const auto sig_lines = Lines(signature_file);
  if (key_lines.size() < 2 || sig_lines.size() < 4) return Refused("Invalid encoding");
  const auto key = Base64Decode(key_lines[1]);
  const auto signature = Base64Decode(sig_lines[1]);
  const auto global = Base64Decode(sig_lines[3]);
  constexpr std::string_view kTrusted = "trusted comment: ";
  // Decoded sizes: the key is "Ed", an 8-byte key id and a 32-byte public key (42 bytes); the
  // signature is a 2-byte algorithm, the key id and a 64-byte signature (74 bytes); the global
  // signature is 64 bytes on its own.
  if (!key || key->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES ||
      key->substr(0, 2) != "Ed" || !signature ||
      signature->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES || sig_lines[2].substr(0, kTrusted.size()) != kTrusted) {
    return Refused("Invalid encoding");
  }
  const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") return Refused("Unsupported signature algorithm");
  // Comparing key ids before any signature check makes a file signed by another key report
  // "Unexpected key identifier" rather than "Invalid signature".
  if (signature->compare(2, kKeyIdBytes, *key, 2, kKeyIdBytes) != 0) {
    return Refused("Unexpected key identifier");
  }
  const unsigned char* public_key = Bytes(*key) + 2 + kKeyIdBytes;
  const std::string_view sig_bytes = std::string_view(*signature).substr(2 + kKeyIdBytes);

  std::string message(data);
  // "ED" signs the 64-byte unkeyed BLAKE2b hash of the data and "Ed" the data itself, so `message`
  // starts as a copy and is overwritten only in the prehashed form.
  if (algorithm == "ED") {
    message.assign(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(message.data()), message.size(),
                       Bytes(data), data.size(), nullptr, 0);
  }
  if (crypto_sign_verify_detached(Bytes(sig_bytes), Bytes(message), message.size(), public_key) !=
      0) {
    return Refused("Invalid signature");
  }
  // The comment's signature covers the 64 raw signature bytes followed by the comment text after
  // its prefix, so an edited comment line fails here even after the data signature has passed.
  const std::string signed_comment =
      std::string(sig_bytes) + std::string(sig_lines[2].substr(kTrusted.size()));
  if (crypto_sign_verify_detached(Bytes(*global), Bytes(signed_comment), signed_comment.size(),
                                  public_key) != 0) {
    return Refused("Invalid signature of the trusted comment");
  }
  return Status::Ok();
}

Status VerifyUpdateSignature(std::string_view public_key, std::string_view signature,
                             std::string_view archive) {
  const auto key_file = Base64Decode(public_key);
  if (!key_file)
    return Refused("Signature decoding error: the update public key is not valid base64");
  const auto signature_file = Base64Decode(signature);
  if (!signature_file)
    return Refused("Signature decoding error: the signature is not valid base64");
  if (!ValidUtf8(*signature_file)) {
    return Refused(
        "Signature decoding error: the signature must be the base64 text of the minisign "
        "signature file");
  }
  Status verified = VerifyMinisign(*key_file, *signature_file, archive);
  if (!verified.ok()) return Refused(("Verify signature error: " + verified.message()).c_str());
  return Status::Ok();
}

}  // namespace kelvra::update
