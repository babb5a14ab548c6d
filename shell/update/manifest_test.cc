/*
 * Checks the manifest parser, the entry choice, the check address and the date test against fixed
 * inputs, including the exact error texts the client shows. Each table case goes through
 * ParseManifest and then PickEntry with the Windows key, so both the top-level entry and a
 * platforms map are exercised.
 */
#include "shell/update/manifest.h"

#include <gtest/gtest.h>

namespace kelvra::update {
namespace {

constexpr char kPlatform[] = "windows-x86_64";

TEST(ManifestTest, AcceptsBothShapes) {
  struct Case {
    const char* json;
    const char* version;
    const char* url;
    bool elevated;
    std::optional<std::string> date;
  };
  // The second case has its version under `name` with two leading "v"s, both removed to give
  // "1.2.0-beta.1", and keeps the fractional, offset pub_date exactly as sent; the third case
  // picks the windows entry "w" out of two platforms.
  const Case cases[] = {
      {R"({"version":"1.0.7","url":"https://u/a.zip","signature":"c2ln"})", "1.0.7",
       "https://u/a.zip", false, std::nullopt},
      {R"({"name":"vv1.2.0-beta.1","url":"u","signature":"s","with_elevated_task":true,
           "pub_date":"2026-12-15T10:00:00.5+02:00","notes":"n"})",
       "1.2.0-beta.1", "u", true, "2026-12-15T10:00:00.5+02:00"},
      {R"({"version":"v2.0.0","platforms":{"windows-x86_64":{"url":"w","signature":"s"},
           "linux-x86_64":{"url":"l","signature":"s"}}})",
       "2.0.0", "w", false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto manifest = ParseManifest(c.json);
    ASSERT_TRUE(manifest.ok()) << c.json << ": " << manifest.status().message();
    EXPECT_EQ(manifest->version.ToString(), c.version);
    EXPECT_EQ(manifest->pub_date, c.date);
    auto entry = PickEntry(*manifest, kPlatform);
    ASSERT_TRUE(entry.ok());
    EXPECT_EQ(entry->url, c.url);
    EXPECT_EQ(entry->with_elevated_task, c.elevated);
  }
}

TEST(ManifestTest, RefusesWithTheMessagesTheClientShows) {
  // The url is checked before the signature: the fourth and fifth cases both report the missing
  // url, although only the fifth also lacks a signature. "1.0" fails because a semantic version
  // needs three numbers.
  const std::pair<const char*, const char*> cases[] = {
      {"{not json", "the answer is not valid JSON"},
      {R"({"version":"1.0","url":"u","signature":"s"})",
       "invalid value for `version`: \"1.0\" is not a semantic version"},
      {R"({"url":"u","signature":"s"})", "missing field `version`"},
      {R"({"version":"1.0.7","signature":"s"})",
       "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.7"})", "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.7","url":"u"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version":"1.0.7","url":"u","signature":"s","pub_date":"15 Dec 2026"})",
       "invalid value for `pub_date`: \"15 Dec 2026\" is not an RFC 3339 date and time"},
  };
  for (const auto& [json, message] : cases) {
    auto manifest = ParseManifest(json);
    ASSERT_FALSE(manifest.ok()) << json;
    EXPECT_EQ(manifest.status().message(), message) << json;
  }
}

TEST(ManifestTest, ThisPlatformMustBeListed) {
  // A platforms map that lacks the requested key still parses; only PickEntry refuses it.
  auto manifest = ParseManifest(
      R"({"version":"1.0.7","platforms":{"linux-x86_64":{"url":"l","signature":"s"}}})");
  ASSERT_TRUE(manifest.ok());
  auto entry = PickEntry(*manifest, kPlatform);
  ASSERT_FALSE(entry.ok());
  EXPECT_EQ(entry.status().message(),
            "the platform `windows-x86_64` was not found on the response `platforms` object");
}

TEST(ManifestTest, CheckUrlDecodesTheTemplateAndFillsItIn) {
  EXPECT_EQ(CheckUrl("https://h/update/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D", "1.0.6",
                     "windows", "x86_64"),
            "https://h/update/windows/1.0.6");
  // Encoded and literal placeholders are both replaced, and the malformed escape "%zz" is left as
  // it is.
  EXPECT_EQ(CheckUrl("http://h/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D?v={{current_version}}&x=%zz",
                     "1.0.6", "linux", "x86_64"),
            "http://h/linux-x86_64?v=1.0.6&x=%zz");
}

TEST(ManifestTest, Rfc3339Dates) {
  // A lowercase "t" or a space is accepted as the separator, and second 60 is allowed; a date
  // alone, month 13, hour 24 and a missing offset are refused.
  for (const char* good :
       {"2026-12-15T10:00:00Z", "2026-12-15t10:00:00.123456+02:00", "2026-02-28 23:59:60Z"}) {
    EXPECT_TRUE(IsRfc3339(good)) << good;
  }
  for (const char* bad :
       {"2026-12-15", "2026-13-01T00:00:00Z", "2026-12-15T24:00:00Z", "2026-12-15T10:00:00"}) {
    EXPECT_FALSE(IsRfc3339(bad)) << bad;
  }
}

}  // namespace
}  // namespace kelvra::update
