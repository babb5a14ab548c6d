/*
 * Tests the value model's three comparisons and its time helpers: Compare gives a total cross-type
 * order in which numerically equal values and all NaNs tie, QueryEquals matches numbers by value
 * but never NaN, and operator== is identity, separating integers from doubles. Timestamp tests
 * cover RFC 3339 parsing, fixed nine-digit formatting, rejected text and microsecond conversion.
 */
#include "backend/store/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvra::store {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

Value I(int64_t i) { return Value::Integer(i); }
Value D(double d) { return Value::Double(d); }
Value S(std::string s) { return Value::String(std::move(s)); }
Value R(std::string s) { return Value::Reference("projects/p/databases/(default)/documents/" + s); }
Value A(Array a) { return Value::FromArray(std::move(a)); }
Value M(Map m) { return Value::FromMap(std::move(m)); }

// Maps any int to -1, 0 or 1, so the test depends only on the sign Compare returns, not its
// magnitude.
int Sign(int c) { return (c > 0) - (c < 0); }

// Type rank runs null, booleans, numbers, timestamps, strings, bytes, references, geo points,
// arrays, maps; NaN is the lowest number, integers and doubles interleave by exact value so 2^53+1
// sits above the double 2^53, and arrays and maps compare element by element with a prefix first,
// putting {a:2,b:0} below {b:0}.
TEST(ValueTest, CompareFollowsTheCrossTypeOrder) {
  // Strictly ascending: every pair must compare as its positions do.
  const std::vector<Value> ascending = {
      Value::Null(),
      Value::Bool(false),
      Value::Bool(true),
      D(kNaN),
      D(-kInf),
      I(std::numeric_limits<int64_t>::min()),
      D(-1.5),
      I(-1),
      I(0),
      D(0.5),
      I(1),
      D(9007199254740992.0),  // 2^53
      I(9007199254740993),    // not representable as a double
      D(1e300),
      D(kInf),
      Value::Time({0, 0}),
      Value::Time({0, 1}),
      Value::Time({1, 0}),
      S(""),
      S("a"),
      S("b"),
      S("\xc3\xa9"),  // "é": UTF-8 bytes sort above ASCII
      Value::Bytes(""),
      Value::Bytes(std::string(1, '\0')),
      Value::Bytes("\xff"),
      R("c/a"),
      R("c/a/s/x"),
      R("c-2/b"),  // bytewise this would sort first; segment-wise "c" < "c-2"
      Value::Geo({-10, 0}),
      Value::Geo({0, -5}),
      Value::Geo({0, 5}),
      A({}),
      A({I(1)}),
      A({I(1), I(2)}),
      A({I(2)}),
      M({}),
      M({{"a", I(1)}}),
      M({{"a", I(2)}}),
      M({{"a", I(2)}, {"b", I(0)}}),
      M({{"b", I(0)}}),
  };
  for (size_t i = 0; i < ascending.size(); ++i) {
    for (size_t j = 0; j < ascending.size(); ++j) {
      // i - j is unsigned and wraps when i < j; the cast to int brings it back to the small
      // negative difference, e.g. i = 0, j = 1 gives -1.
      EXPECT_EQ(Sign(Compare(ascending[i], ascending[j])), Sign(static_cast<int>(i - j)))
          << "positions " << i << " and " << j;
    }
  }
}

// These pairs tie under Compare in both argument orders, including two NaNs and -0.0 against 0.0,
// and the tie carries into arrays and maps.
TEST(ValueTest, CompareTreatsEquivalentValuesAsEqual) {
  const std::pair<Value, Value> cases[] = {
      {I(1), D(1.0)},
      {D(-0.0), D(0.0)},
      {D(kNaN), D(kNaN)},
      {A({I(3)}), A({D(3.0)})},
      {M({{"x", I(0)}}), M({{"x", D(-0.0)}})},
  };
  for (const auto& [a, b] : cases) {
    EXPECT_EQ(Compare(a, b), 0);
    EXPECT_EQ(Compare(b, a), 0);
  }
}

// 1 equals 1.0 here, but NaN never equals NaN, even nested in a map, and 2^53+1 is not rounded to
// meet 2^53.
TEST(ValueTest, QueryEqualsMatchesNumbersByValueButNeverNaN) {
  const struct {
    Value a, b;
    bool equal;
  } cases[] = {
      {I(1), D(1.0), true},
      {D(-0.0), I(0), true},
      {D(kNaN), D(kNaN), false},
      {I(9007199254740993), D(9007199254740992.0), false},
      {S("1"), I(1), false},
      {Value::Null(), Value::Null(), true},
      {A({I(1), S("x")}), A({D(1.0), S("x")}), true},
      {A({I(1)}), A({I(1), I(1)}), false},
      {M({{"n", D(kNaN)}}), M({{"n", D(kNaN)}}), false},
      {M({{"n", I(2)}}), M({{"m", I(2)}}), false},
      {Value::Bytes("a"), S("a"), false},
  };
  for (const auto& [a, b, equal] : cases) {
    // Compare is streamed on failure to show how the two comparisons disagree; each pair is also
    // checked reversed.
    EXPECT_EQ(QueryEquals(a, b), equal) << Compare(a, b);
    EXPECT_EQ(QueryEquals(b, a), equal);
  }
}

// operator== is stricter than QueryEquals for numbers yet treats two NaNs as equal, and a string
// never equals a reference with the same text.
TEST(ValueTest, IdentityDistinguishesIntegersFromDoublesButNotNaNs) {
  EXPECT_NE(I(1), D(1.0));
  EXPECT_EQ(D(kNaN), D(kNaN));
  EXPECT_EQ(A({M({{"k", S("v")}})}), A({M({{"k", S("v")}})}));
  EXPECT_NE(S("ref"), Value::Reference("ref"));
}

// Offsets are subtracted to reach UTC, "t" and "z" may be lowercase, one to nine fractional digits
// are scaled to nanoseconds, and times before the epoch keep nanos non-negative, so half a second
// before it is {-1, 500000000}.
TEST(TimestampTest, ParsesRfc3339) {
  const struct {
    std::string_view text;
    Timestamp expected;
  } cases[] = {
      {"1970-01-01T00:00:00Z", {0, 0}},
      {"2024-01-02T03:04:05Z", {1704164645, 0}},
      {"2024-01-02T03:04:05.678Z", {1704164645, 678000000}},
      {"2024-01-02T03:04:05.123456789Z", {1704164645, 123456789}},
      {"2024-01-02T05:34:05+02:30", {1704164645, 0}},
      {"2024-01-01T23:04:05.5-04:00", {1704164645, 500000000}},
      {"2024-02-29t00:00:00z", {1709164800, 0}},
      {"1969-12-31T23:59:59.5Z", {-1, 500000000}},
      {"0001-01-01T00:00:00Z", {-62135596800, 0}},
      {"9999-12-31T23:59:59.999999999Z", {253402300799, 999999999}},
  };
  for (const auto& [text, expected] : cases) {
    const std::optional<Timestamp> t = ParseTimestamp(text);
    ASSERT_TRUE(t.has_value()) << text;
    EXPECT_EQ(*t, expected) << text;
    // Formatting always writes nine fractional digits and Z, and parsing that text must give back
    // the same Timestamp.
    EXPECT_EQ(ParseTimestamp(FormatTimestamp(*t)), t) << text;
  }
  EXPECT_EQ(FormatTimestamp({1704164645, 678000000}), "2024-01-02T03:04:05.678000000Z");
  EXPECT_EQ(FormatTimestamp({-1, 500000000}), "1969-12-31T23:59:59.500000000Z");
}

// Besides syntax errors, this rejects calendar-invalid fields and anything outside years 0001 to
// 9999, including the earliest instant written with a +00:01 offset, which converts to a minute
// before it.
TEST(TimestampTest, RejectsMalformedOrOutOfRangeText) {
  const std::string_view cases[] = {
      "",
      "2024-01-02",
      "2024-01-02T03:04:05",
      "2024-01-02 03:04:05Z",
      "2024-13-01T00:00:00Z",
      "2023-02-29T00:00:00Z",
      "2024-01-02T24:00:00Z",
      "2024-01-02T03:60:00Z",
      "2024-01-02T03:04:05.Z",
      "2024-01-02T03:04:05.1234567890Z",
      "2024-01-02T03:04:05+2:00",
      "2024-01-02T03:04:05Zjunk",
      "0000-12-31T00:00:00Z",
      "0001-01-01T00:00:00+00:01",
      "+2024-01-02T03:04:05Z",
  };
  for (std::string_view text : cases) EXPECT_FALSE(ParseTimestamp(text).has_value()) << text;
}

TEST(TimestampTest, MicrosRoundTripAcrossTheEpoch) {
  for (int64_t us : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{1704164645678901}}) {
    EXPECT_EQ(ToMicros(FromMicros(us)), us);
  }
  // Negative microseconds floor the seconds so nanos stay in [0, 1e9): -1 µs is -1 s plus 999999
  // µs, i.e. {-1, 999999000}.
  EXPECT_EQ(FromMicros(-1), (Timestamp{-1, 999999000}));
}

}  // namespace
}  // namespace kelvra::store
