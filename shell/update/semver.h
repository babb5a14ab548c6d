// Semantic versions (SemVer 2.0.0): parsing and precedence.
#ifndef KELVRA_SHELL_UPDATE_SEMVER_H_
#define KELVRA_SHELL_UPDATE_SEMVER_H_

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::update {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
  std::string build;                     // metadata; ignored by precedence

  std::string ToString() const;
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" exactly as SemVer 2.0.0 writes it (no leading "v",
// no leading zeros in numbers). nullopt for anything else.
std::optional<SemVer> ParseSemVer(std::string_view text);

// SemVer precedence: numbers, then a pre-release sorts before its release, identifiers
// compared numerically or in ASCII order; build metadata never counts.
std::strong_ordering Compare(const SemVer& a, const SemVer& b);

}  // namespace kelvra::update

#endif  // KELVRA_SHELL_UPDATE_SEMVER_H_
