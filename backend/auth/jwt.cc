/*
 * Builds and checks compact HS256 JWTs with libsodium. Segments are unpadded base64url, and the
 * signature is an HMAC-SHA256 over the text "header.payload". SignJwt and OpenJwt share Mac, so
 * signing and checking hash the same bytes. OpenJwt checks the shape, decoding, alg and signature
 * in that order, and parses the claims only after the signature matches.
 */
#include "backend/auth/jwt.h"

#include <sodium.h>

#include <vector>

namespace kelvra::auth {
namespace {

// SignJwt always emits these exact bytes; OpenJwt only checks the alg field.
constexpr std::string_view kHeader = R"({"alg":"HS256","typ":"JWT"})";

// The key is all 32 bytes of the secret.
std::array<uint8_t, crypto_auth_hmacsha256_BYTES> Mac(std::string_view signing_input,
                                                      const JwtSecret& secret) {
  std::array<uint8_t, crypto_auth_hmacsha256_BYTES> mac;
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, secret.data(), secret.size());
  crypto_auth_hmacsha256_update(
      &state, reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size());
  crypto_auth_hmacsha256_final(&state, mac.data());
  return mac;
}

}  // namespace

std::string Base64UrlEncode(std::string_view bytes) {
  const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The encoded length counts a terminating NUL, e.g. 32 bytes give 43 characters plus the NUL, so
  // the buffer is 44 bytes.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::string> Base64UrlDecode(std::string_view text) {
  // Three quarters of the text length plus one always holds the decoded bytes, e.g. 43 characters
  // give a buffer of 33 for 32 decoded bytes.
  std::string out(text.size() * 3 / 4 + 1, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // With nothing ignored, the end check rejects any text the decoder stopped short of, such as a
  // stray '=' or '.'.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

std::string SignJwt(const nlohmann::json& claims, const JwtSecret& secret) {
  std::string input =
      Base64UrlEncode(kHeader) + "." +
      Base64UrlEncode(claims.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  const auto mac = Mac(input, secret);
  input += ".";
  input += Base64UrlEncode(std::string_view(reinterpret_cast<const char*>(mac.data()), mac.size()));
  return input;
}

OpenedJwt OpenJwt(std::string_view jwt, const JwtSecret& secret) {
  OpenedJwt out;
  // Exactly two dots are required; a third makes the token malformed.
  const size_t dot1 = jwt.find('.');
  if (dot1 == std::string_view::npos) return out;
  const size_t dot2 = jwt.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || jwt.find('.', dot2 + 1) != std::string_view::npos) {
    return out;
  }
  const auto header = Base64UrlDecode(jwt.substr(0, dot1));
  const auto payload = Base64UrlDecode(jwt.substr(dot1 + 1, dot2 - dot1 - 1));
  const auto signature = Base64UrlDecode(jwt.substr(dot2 + 1));
  if (!header || !payload || !signature) return out;
  const nlohmann::json h = nlohmann::json::parse(*header, nullptr, false);
  // Only HS256 is accepted, so an "alg":"none" token cannot pass as signed.
  if (!h.is_object() || !h.contains("alg") || h["alg"] != "HS256") return out;
  // The MAC covers the segments exactly as received, up to the second dot, so a re-encoded or
  // altered header or payload no longer matches.
  const auto mac = Mac(jwt.substr(0, dot2), secret);
  // Lengths are compared first because sodium_memcmp compares a fixed count of bytes.
  if (signature->size() != mac.size() ||
      sodium_memcmp(signature->data(), mac.data(), mac.size()) != 0) {
    out.problem = JwtProblem::kBadSignature;
    return out;
  }
  nlohmann::json claims = nlohmann::json::parse(*payload, nullptr, false);
  // A payload that is not a JSON object stays kMalformed even though its signature matched.
  if (!claims.is_object()) return out;
  out.problem = JwtProblem::kNone;
  out.claims = std::move(claims);
  return out;
}

}  // namespace kelvra::auth
