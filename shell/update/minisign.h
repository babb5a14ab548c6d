// Verification of minisign signatures (https://jedisct1.github.io/minisign/): the key and
// signature files as minisign writes them, prehashed (BLAKE2b-512) and legacy (plain
// Ed25519) signatures, the key id and the signature of the trusted comment.
#ifndef KELVRA_SHELL_UPDATE_MINISIGN_H_
#define KELVRA_SHELL_UPDATE_MINISIGN_H_

#include <string_view>

#include "common/status.h"

namespace kelvra::update {

// OK when `signature_file` (its four lines as text) signs `data` with the key of
// `public_key_file` (its two lines). Otherwise the verifier's message: "Invalid encoding",
// "Unsupported signature algorithm", "Unexpected key identifier", "Invalid signature" or
// "Invalid signature of the trusted comment".
Status VerifyMinisign(std::string_view public_key_file, std::string_view signature_file,
                      std::string_view data);

// The update archive's check: `public_key` and `signature` are the base64 of the two files
// (the compiled-in key and the manifest's `signature`). Failures carry the messages the page
// shows: "Signature decoding error: …" or "Verify signature error: …".
Status VerifyUpdateSignature(std::string_view public_key, std::string_view signature,
                             std::string_view archive);

}  // namespace kelvra::update

#endif  // KELVRA_SHELL_UPDATE_MINISIGN_H_
