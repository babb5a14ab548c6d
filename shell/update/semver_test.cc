/*
 * Checks what ParseSemVer accepts, the ToString round trip and Compare's ordering against fixed
 * strings.
 */
#include "shell/update/semver.h"

#include <gtest/gtest.h>

namespace kelvra::update {
namespace {

TEST(SemVerTest, ParsesValidVersions) {
  const struct {
    const char* text;
    uint64_t major, minor, patch;
    size_t pre_parts;
  } kCases[] = {
      {"1.0.6", 1, 0, 6, 0},
      {"0.0.0", 0, 0, 0, 0},
      {"10.20.30-rc.1+build.5", 10, 20, 30, 2},
      {"1.0.0-alpha-1", 1, 0, 0, 1},
  };
  for (const auto& [text, major, minor, patch, pre_parts] : kCases) {
    auto v = ParseSemVer(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(v->major, major) << text;
    EXPECT_EQ(v->minor, minor) << text;
    EXPECT_EQ(v->patch, patch) << text;
    EXPECT_EQ(v->pre_release.size(), pre_parts) << text;
    // ToString must rebuild the exact input, so the pre-release and build parts come through
    // parsing unchanged.
    EXPECT_EQ(v->ToString(), text);
  }
}

TEST(SemVerTest, RefusesInvalidVersions) {
  // These are refused for a leading "v", leading zeros, empty identifiers, a trailing space and a
  // 20-digit major that would not fit in 64 bits.
  for (const char* text : {"", "1", "1.0", "v1.0.6", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+",
                           "1.0.0-a..b", "1.0.x", "1.0.0 ", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(ParseSemVer(text)) << text;
  }
}

TEST(SemVerTest, OrdersByPrecedence) {
  // Each is lower than the next, from the SemVer 2.0.0 examples.
  const char* kAscending[] = {"1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta",
                              "1.0.0-beta",       "1.0.0-beta.2",  "1.0.0-beta.11",
                              "1.0.0-rc.1",       "1.0.0",         "1.0.6",
                              "1.0.10",           "2.0.0"};
  // Only neighbours are compared, so each pair in the list must be strictly less; the check after
  // the loop shows that build metadata never breaks a tie.
  for (size_t i = 0; i + 1 < std::size(kAscending); ++i) {
    EXPECT_EQ(Compare(*ParseSemVer(kAscending[i]), *ParseSemVer(kAscending[i + 1])),
              std::strong_ordering::less)
        << kAscending[i] << " < " << kAscending[i + 1];
  }
  EXPECT_EQ(Compare(*ParseSemVer("1.0.6+a"), *ParseSemVer("1.0.6+b")), std::strong_ordering::equal);
}

}  // namespace
}  // namespace kelvra::update
