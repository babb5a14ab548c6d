/*
 * Parses, prints and orders semantic versions. ParseSemVer removes the build metadata at the first
 * "+", then the pre-release at the first "-", and requires exactly three numeric core fields.
 * Compare ranks the parsed fields and ignores the build.
 */
#include "shell/update/semver.h"

#include <algorithm>
#include <tuple>

namespace kelvra::update {
namespace {

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<uint64_t> ParseNumber(std::string_view s) {
  // A limit of 19 digits keeps the value below 2^64: 9999999999999999999 fits, while a 20-digit
  // number could overflow, so it is refused.
  if (!IsDigits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) n = n * 10 + static_cast<uint64_t>(c - '0');
  return n;
}

bool IsIdentifierChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-].
std::optional<std::vector<std::string>> SplitIdentifiers(std::string_view s) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    // Empty parts refuse "", "a..b" and a trailing dot.
    if (part.empty() || !std::all_of(part.begin(), part.end(), IsIdentifierChar)) {
      return std::nullopt;
    }
    parts.emplace_back(part);
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

}  // namespace

std::string SemVer::ToString() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (size_t i = 0; i < pre_release.size(); ++i) s += (i == 0 ? "-" : ".") + pre_release[i];
  if (!build.empty()) s += "+" + build;
  return s;
}

std::optional<SemVer> ParseSemVer(std::string_view text) {
  SemVer v;
  // The "+" split comes first because build metadata may contain "-", which would otherwise be
  // taken as the pre-release start. Identifiers after the first "-" may contain "-" too, so
  // "1.0.0-alpha-1" has the single identifier "alpha-1".
  if (size_t plus = text.find('+'); plus != std::string_view::npos) {
    if (!SplitIdentifiers(text.substr(plus + 1))) return std::nullopt;
    v.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  if (size_t dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = SplitIdentifiers(text.substr(dash + 1));
    if (!pre) return std::nullopt;
    for (const auto& id : *pre) {
      // Numeric pre-release identifiers may not have leading zeros; build identifiers may.
      if (IsDigits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    }
    v.pre_release = std::move(*pre);
    text = text.substr(0, dash);
  }
  size_t d1 = text.find('.');
  size_t d2 = d1 == std::string_view::npos ? d1 : text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  auto major = ParseNumber(text.substr(0, d1));
  auto minor = ParseNumber(text.substr(d1 + 1, d2 - d1 - 1));
  auto patch = ParseNumber(text.substr(d2 + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::strong_ordering Compare(const SemVer& a, const SemVer& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) {
    return c;
  }
  // A release ranks above any pre-release with the same numbers: an empty list gives true, and
  // true <=> false is greater.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  for (size_t i = 0; i < std::min(a.pre_release.size(), b.pre_release.size()); ++i) {
    const std::string& x = a.pre_release[i];
    const std::string& y = b.pre_release[i];
    const bool xn = IsDigits(x), yn = IsDigits(y);
    std::strong_ordering c = std::strong_ordering::equal;
    if (xn && yn) {
      // Without leading zeros a longer number is the larger one, so "11" beats "2" on size before
      // any character is compared.
      c = x.size() != y.size() ? x.size() <=> y.size() : x.compare(y) <=> 0;
    } else if (xn != yn) {
      c = xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      c = x.compare(y) <=> 0;
    }
    if (c != 0) return c;
  }
  // When all shared identifiers are equal, the longer list wins: "alpha" < "alpha.1".
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace kelvra::update
