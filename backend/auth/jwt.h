// Compact JWTs signed with HMAC-SHA256 ({"alg":"HS256","typ":"JWT"}), base64url segments
// without padding.
#ifndef KELVRA_BACKEND_AUTH_JWT_H_
#define KELVRA_BACKEND_AUTH_JWT_H_

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra::auth {

using JwtSecret = std::array<uint8_t, 32>;

std::string Base64UrlEncode(std::string_view bytes);
// nullopt unless text is unpadded base64url.
std::optional<std::string> Base64UrlDecode(std::string_view text);

// REQUIRES: claims is a JSON object.
std::string SignJwt(const nlohmann::json& claims, const JwtSecret& secret);

enum class JwtProblem { kNone, kMalformed, kBadSignature };
struct OpenedJwt {
  JwtProblem problem = JwtProblem::kMalformed;
  nlohmann::json claims;  // an object when problem is kNone
};
// Checks the shape, the HS256 header and the signature (in constant time), then parses the
// claims. Never throws.
OpenedJwt OpenJwt(std::string_view jwt, const JwtSecret& secret);

}  // namespace kelvra::auth

#endif  // KELVRA_BACKEND_AUTH_JWT_H_
