/*
 * Checks HandleAppRequest and PercentDecodeUtf8 against a fixture asset table. The Serve helper
 * runs one request, asserts status 200 and the origin header, and returns the body, Content-Type
 * and diagnostics for the cases to compare.
 */
#include "shell/assets/app_request.h"

#include <gtest/gtest.h>

#include <sstream>

#include "shell/assets/asset_table.h"

namespace kelvra::assets {

const AssetTable& FixtureAssetTable();

namespace {

// The same string serves as scheme root and origin, so Serve can expect it in the
// Access-Control-Allow-Origin header.
constexpr AppOrigin kApp{"kelvra://localhost", "kelvra://localhost"};

struct Served {
  std::string body, type, diagnostics;
};

// Runs one request and pulls out what the cases compare; other headers are ignored.
Served Serve(std::string_view address) {
  std::ostringstream diagnostics;
  Result<AppResponse> r = HandleAppRequest(address, FixtureAssetTable(), kApp, diagnostics);
  EXPECT_TRUE(r.ok()) << address;
  // On failure an empty Served is returned, so the loop keeps reporting the remaining cases.
  if (!r.ok()) return {};
  EXPECT_EQ(r->status, 200);
  Served s{r->body, "", diagnostics.str()};
  for (const auto& [name, value] : r->headers) {
    if (name == "Content-Type") s.type = value;
    if (name == "Access-Control-Allow-Origin") {
      EXPECT_EQ(value, "kelvra://localhost");
    }
  }
  return s;
}

// Dereferences Lookup without a check, so only keys the fixture holds may be passed.
std::string FileOf(std::string_view key) { return *FixtureAssetTable().Lookup(key); }

// Fallback rows expect index.html plus the one diagnostic line for the first miss; a row with
// empty diagnostics matched on its first candidate.
TEST(AppRequestTest, AnswersAddresses) {
  const std::string index = FileOf("/index.html");
  // Each case holds the address, the expected body and type, and the diagnostic text.
  const struct {
    const char* address;
    std::string body;
    const char* type;
    const char* diagnostics;
  } kCases[] = {
      {"kelvra://localhost", index, "text/html", ""},
      {"kelvra://localhost/", index, "text/html", ""},
      {"kelvra://localhost/index.html", index, "text/html", ""},
      {"kelvra://localhost/Shop", index, "text/html",
       "Asset `Shop` not found; fallback to Shop.html\n"},
      {"kelvra://localhost/Login/true", index, "text/html",
       "Asset `Login/true` not found; fallback to Login/true.html\n"},
      {"kelvra://localhost/assets/Kelvra%20for%20her-1.png", FileOf("/assets/Kelvra for her-1.png"),
       "image/png", ""},
      {"kelvra://localhost/main.js?x=1#y", FileOf("/main.js"), "text/javascript", ""},
      {"kelvra://localhost/main.js#frag?x", FileOf("/main.js"), "text/javascript", ""},
      {"kelvra://localhost/svg/add.svg", FileOf("/svg/add.svg"), "image/svg+xml", ""},
      // The type follows the requested path, not the start document served in its place.
      {"kelvra://localhost/svg/missing.svg", index, "image/svg+xml",
       "Asset `svg/missing.svg` not found; fallback to svg/missing.svg.html\n"},
      {"kelvra://localhost/main.js.map", FileOf("/main.js.map"), "text/html", ""},
      {"kelvra://localhost/Logo.svg", FileOf("/assets/Logo.svg"), "image/svg+xml", ""},
      {"kelvra://localhost//svg//./add.svg", FileOf("/svg/add.svg"), "image/svg+xml", ""},
      {"kelvra://localhost/svg\\add.svg", FileOf("/svg/add.svg"), "image/svg+xml", ""},
      // ".." never climbs: such keys match nothing and the start document answers.
      {"kelvra://localhost/../index.html", index, "text/html",
       "Asset `../index.html` not found; fallback to ../index.html.html\n"},
      {"kelvra://localhost/svg/..%2Fmain.js", index, "text/html",
       "Asset `svg/../main.js` not found; fallback to svg/../main.js.html\n"},
      // Another origin's address has no path here: the start document.
      {"https://evil.example/main.js", index, "text/html", ""},
  };
  for (const auto& [address, body, type, diagnostics] : kCases) {
    Served s = Serve(address);
    EXPECT_EQ(s.body, body) << address;
    EXPECT_EQ(s.type, type) << address;
    EXPECT_EQ(s.diagnostics, diagnostics) << address;
  }
}

TEST(AppRequestTest, SurvivesMalformedEscapesAndBytes) {
  // A stray "%", half escapes, invalid UTF-8 and an encoded NUL must all still land on the start
  // document.
  const char* kAddresses[] = {"kelvra://localhost/%", "kelvra://localhost/%zz%4",
                              "kelvra://localhost/%ff%fe", "kelvra://localhost/%e2%82",
                              "kelvra://localhost/\xc3\x28", "kelvra://localhost/%00"};
  for (const char* address : kAddresses) {
    Served s = Serve(address);
    EXPECT_EQ(s.body, FileOf("/index.html")) << address;
  }
}

TEST(AppRequestTest, DecodesPercentEscapesToUtf8) {
  // Replacement counts follow RepairUtf8. %E2%82 is one truncated sequence. %ED%A0%80 fails on its
  // second byte and leaves two lone continuations, three U+FFFD in all. In %C0%AF, C0 is never a
  // lead byte and AF is a lone continuation.
  const struct {
    const char* raw;
    const char* decoded;
  } kCases[] = {
      {"Kelvra%20for%20her", "Kelvra for her"},
      {"%E2%82%AC", "\xE2\x82\xAC"},               // euro sign
      {"%zz%4", "%zz%4"},                          // not escapes
      {"a%ffb", "a\xEF\xBF\xBD" "b"},              // not UTF-8
      {"%E2%82", "\xEF\xBF\xBD"},                  // truncated sequence: one replacement
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},      // overlong "/"
  };
  for (const auto& [raw, decoded] : kCases) EXPECT_EQ(PercentDecodeUtf8(raw), decoded) << raw;
}

TEST(AppRequestTest, FailsOnlyWithoutAStartDocument) {
  // With no entries even the last candidate, index.html, misses, which is the one case that is not
  // OK.
  const AssetTable empty{{}, nullptr, {}};
  std::ostringstream diagnostics;
  EXPECT_FALSE(HandleAppRequest("kelvra://localhost/", empty, kApp, diagnostics).ok());
}

}  // namespace
}  // namespace kelvra::assets
