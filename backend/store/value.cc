/*
 * Converts timestamps between seconds and RFC 3339 text and between seconds and microseconds, and
 * defines value identity, the cross-type order and query equality. Dates pass through a day count
 * since 1970 in both directions, using 400-year eras so that negative years need no special case.
 * Parsing checks each field, applies the offset, and then checks the resulting range. Compare
 * ranks types first and then compares within the type; helpers compare integers and doubles
 * exactly and place NaN below every other number. QueryEquals reuses those number comparisons but
 * treats NaN as equal to nothing.
 */
#include "backend/store/value.h"

#include <cmath>
#include <cstdio>

namespace kelvra::store {
namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86'400;
// 0001-01-01T00:00:00Z and 10000-01-01T00:00:00Z: the range Firestore timestamps may take.
constexpr int64_t kMinSeconds = -62'135'596'800;
// The upper bound is exclusive: ParseTimestamp rejects seconds >= kEndSeconds.
constexpr int64_t kEndSeconds = 253'402'300'800;

// Days since 1970-01-01 of a proleptic Gregorian date, counted in 400-year eras so that the
// arithmetic stays in non-negative integers.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are shifted to start in March, so the leap day falls at the end of the year. Eras use
  // floor division, and 146097 is the day count of 400 years. Example 1970-01-01: y=1969, era=4,
  // year_of_era=369, day_of_year=306, day_of_era=135080, and 4*146097+135080-719468=0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t year_of_era = y - era * 400;
  // This counts days from March 1: March 1 gives (0+2)/5=0, and January 1 gives (153*10+2)/5=306.
  const int64_t day_of_year = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

void CivilFromDays(int64_t days, int64_t& y, int& m, int& d) {
  // This is the inverse of DaysFromCivil. Subtracting 146096 before dividing floors the era for
  // negative day counts. Example: days=0 becomes 719468, so era=4, day_of_era=135080,
  // year_of_era=369, day_of_year=306 and mp=10, which gives month 1, day 1, year 369+1600+1=1970.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;
  d = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = year_of_era + era * 400 + (m <= 2);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // REQUIRES m in 1..12. ParseTimestamp checks the month before calling here, so the table index
  // stays in range.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `n` decimal digits at `pos`, advancing it.
bool ReadDigits(std::string_view s, size_t& pos, size_t n, int64_t& out) {
  // Fails on short input or on a non-digit, and leaves pos unchanged when it does. At most four
  // digits are read, so out cannot overflow.
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += n;
  return true;
}

bool Expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

template <typename T>
int Sign(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Type ranks of the cross-type order; integers and doubles share one.
int TypeRank(Value::Type t) {
  // Integers and doubles share rank 2, so a mixed pair reaches CompareNumbers instead of being
  // ordered by type. The final return is reached only for a value outside the enum.
  switch (t) {
    case Value::Type::kNull:
      return 0;
    case Value::Type::kBoolean:
      return 1;
    case Value::Type::kInteger:
    case Value::Type::kDouble:
      return 2;
    case Value::Type::kTimestamp:
      return 3;
    case Value::Type::kString:
      return 4;
    case Value::Type::kBytes:
      return 5;
    case Value::Type::kReference:
      return 6;
    case Value::Type::kGeoPoint:
      return 7;
    case Value::Type::kArray:
      return 8;
    case Value::Type::kMap:
      return 9;
  }
  return 10;
}

int CompareDoubles(double a, double b) {
  // NaN sorts below every number and equal to itself, so the order stays total.
  if (std::isnan(a)) return std::isnan(b) ? 0 : -1;
  if (std::isnan(b)) return 1;
  return Sign(a, b);
}

// Exact: converting the integer to double would merge neighbours above 2^53.
int CompareIntDouble(int64_t i, double d) {
  // -2^63 and 2^63 are exact doubles: a double below the first is smaller than every int64, and
  // one at or above the second is larger. Otherwise the integer part decides, and then the
  // fraction: i=2, d=2.5 truncates to 2 with fraction 0.5, giving -1; i=-2, d=-2.5 gives +1. NaN
  // returns 1, so the integer sorts above NaN.
  if (std::isnan(d)) return 1;
  if (d < -9223372036854775808.0) return 1;
  if (d >= 9223372036854775808.0) return -1;
  const auto truncated = static_cast<int64_t>(d);
  if (i != truncated) return Sign(i, truncated);
  const double fraction = d - static_cast<double>(truncated);
  return fraction > 0 ? -1 : (fraction < 0 ? 1 : 0);
}

int CompareNumbers(const Value& a, const Value& b) {
  const bool ai = a.type() == Value::Type::kInteger;
  const bool bi = b.type() == Value::Type::kInteger;
  if (ai && bi) return Sign(a.as_integer(), b.as_integer());
  if (ai) return CompareIntDouble(a.as_integer(), b.as_double());
  // With the integer on the right, the result of CompareIntDouble is negated to keep a before b.
  if (bi) return -CompareIntDouble(b.as_integer(), a.as_double());
  return CompareDoubles(a.as_double(), b.as_double());
}

int CompareBytes(std::string_view a, std::string_view b) {
  // string_view compares through char_traits<char>, which orders bytes as unsigned.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareReferences(std::string_view a, std::string_view b) {
  // Comparison runs segment by segment, so '/' never competes with other bytes. "a/b" vs "a-b"
  // compares "a" with "a-b", and the shorter prefix wins, so "a/b" sorts first even though '-' is
  // a lower byte than '/'. When all shared segments match, the name with fewer segments sorts
  // first.
  while (true) {
    if (a.empty() || b.empty()) return Sign(!a.empty(), !b.empty());
    const size_t ea = a.find('/');
    const size_t eb = b.find('/');
    const int c = CompareBytes(a.substr(0, ea), b.substr(0, eb));
    if (c != 0) return c;
    if (ea == std::string_view::npos || eb == std::string_view::npos) {
      return Sign(ea != std::string_view::npos, eb != std::string_view::npos);
    }
    a.remove_prefix(ea + 1);
    b.remove_prefix(eb + 1);
  }
}

}  // namespace

std::string FormatTimestamp(Timestamp t) {
  // Seconds are floor-divided into days, so a negative time gets the previous day and a
  // non-negative time of day: -1 becomes 1969-12-31T23:59:59.
  int64_t days = t.seconds / kSecondsPerDay;
  int64_t rest = t.seconds % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  int64_t year;
  int month, day;
  CivilFromDays(days, year, month, day);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d.%09dZ",
                static_cast<long long>(year), month, day, static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60), t.nanos);
  return buf;
}

std::optional<Timestamp> ParseTimestamp(std::string_view s) {
  size_t pos = 0;
  int64_t year, month, day, hour, minute, second;
  if (!ReadDigits(s, pos, 4, year) || !Expect(s, pos, '-') || !ReadDigits(s, pos, 2, month) ||
      !Expect(s, pos, '-') || !ReadDigits(s, pos, 2, day)) {
    return std::nullopt;
  }
  // 'T' and 't' are both accepted as the separator.
  if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't')) return std::nullopt;
  ++pos;
  if (!ReadDigits(s, pos, 2, hour) || !Expect(s, pos, ':') || !ReadDigits(s, pos, 2, minute) ||
      !Expect(s, pos, ':') || !ReadDigits(s, pos, 2, second)) {
    return std::nullopt;
  }
  int64_t nanos = 0;
  // A fraction of up to nine digits is scaled to nanoseconds: ".5" becomes 500000000. Ten or more
  // digits, or a bare '.', are rejected.
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    int digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (++digits > 9) return std::nullopt;
      nanos = nanos * 10 + (s[pos++] - '0');
    }
    if (digits == 0) return std::nullopt;
    for (int i = digits; i < 9; ++i) nanos *= 10;
  }
  int64_t offset_seconds = 0;
  if (pos >= s.size()) return std::nullopt;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    const int sign = s[pos++] == '-' ? -1 : 1;
    int64_t oh, om;
    if (!ReadDigits(s, pos, 2, oh) || !Expect(s, pos, ':') || !ReadDigits(s, pos, 2, om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    // The offset is subtracted to reach UTC, so "…T00:00:00+01:00" is 23:00 of the previous day.
    offset_seconds = sign * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  // The month is checked before DaysInMonth runs, thanks to short-circuit order, and a 60th second
  // is rejected.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  const int64_t seconds =
      DaysFromCivil(year, static_cast<int>(month), static_cast<int>(day)) * kSecondsPerDay +
      hour * 3600 + minute * 60 + second - offset_seconds;
  // The range is checked after the offset is applied, so a valid local date at the edges of year 1
  // or 9999 can still fall outside it.
  if (seconds < kMinSeconds || seconds >= kEndSeconds) return std::nullopt;
  return Timestamp{seconds, static_cast<int32_t>(nanos)};
}

// Sub-microsecond nanos are dropped; since nanos is non-negative, this rounds down.
int64_t ToMicros(Timestamp t) { return t.seconds * 1'000'000 + t.nanos / 1000; }

Timestamp FromMicros(int64_t micros) {
  // Floor division keeps nanos non-negative: -1 microsecond becomes seconds -1 and nanos
  // 999999000.
  int64_t seconds = micros / 1'000'000;
  int64_t rest = micros % 1'000'000;
  if (rest < 0) {
    rest += 1'000'000;
    --seconds;
  }
  return Timestamp{seconds, static_cast<int32_t>(rest * 1000)};
}

bool Value::is_nan() const { return type_ == Type::kDouble && std::isnan(as_double()); }

double Value::as_number() const {
  return type_ == Type::kInteger ? static_cast<double>(as_integer()) : as_double();
}

bool operator==(const Value& a, const Value& b) {
  // Types must match first, so a string, bytes value or reference with the same text are all
  // different. For doubles, NaN equals NaN and -0.0 equals 0.0. Geopoints go through
  // CompareDoubles, so NaN coordinates also match.
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case Value::Type::kDouble: {
      const double x = a.as_double(), y = b.as_double();
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case Value::Type::kGeoPoint:
      return CompareDoubles(a.as_geo().latitude, b.as_geo().latitude) == 0 &&
             CompareDoubles(a.as_geo().longitude, b.as_geo().longitude) == 0;
    default:
      // The remaining alternatives compare memberwise; arrays and maps recurse into this.
      return a.data_ == b.data_;
  }
}

int Compare(const Value& a, const Value& b) {
  const int ra = TypeRank(a.type()), rb = TypeRank(b.type());
  if (ra != rb) return Sign(ra, rb);
  switch (a.type()) {
    case Value::Type::kNull:
      return 0;
    case Value::Type::kBoolean:
      return Sign(a.as_bool(), b.as_bool());
    case Value::Type::kInteger:
    case Value::Type::kDouble:
      return CompareNumbers(a, b);
    case Value::Type::kTimestamp: {
      // Timestamps compare through the defaulted <=>, which looks at seconds and then nanos.
      const auto c = a.as_timestamp() <=> b.as_timestamp();
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case Value::Type::kString:
    case Value::Type::kBytes:
      return CompareBytes(a.as_string(), b.as_string());
    case Value::Type::kReference:
      return CompareReferences(a.as_string(), b.as_string());
    case Value::Type::kGeoPoint: {
      const int c = CompareDoubles(a.as_geo().latitude, b.as_geo().latitude);
      return c != 0 ? c : CompareDoubles(a.as_geo().longitude, b.as_geo().longitude);
    }
    case Value::Type::kArray: {
      // A shorter array that is a prefix of a longer one sorts first: [1] < [1, 0].
      const Array &x = a.as_array(), &y = b.as_array();
      for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        if (const int c = Compare(x[i], y[i]); c != 0) return c;
      }
      return Sign(x.size(), y.size());
    }
    case Value::Type::kMap: {
      // Both maps iterate in std::map key order, and pairs are compared until the first
      // difference, so {a:1} < {a:1, b:0} and {a:2} > {a:1, z:0}.
      const Map &x = a.as_map(), &y = b.as_map();
      auto ix = x.begin(), iy = y.begin();
      for (; ix != x.end() && iy != y.end(); ++ix, ++iy) {
        if (const int c = CompareBytes(ix->first, iy->first); c != 0) return c;
        if (const int c = Compare(ix->second, iy->second); c != 0) return c;
      }
      return Sign(x.size(), y.size());
    }
  }
  return 0;
}

bool QueryEquals(const Value& a, const Value& b) {
  // Numbers are checked before the type test, so integer 1 equals double 1.0. NaN is equal to
  // nothing, not even NaN. Arrays and maps recurse with this rule, so nested 1 and 1.0 also match;
  // the other types fall back to Compare.
  if (a.is_number() && b.is_number()) {
    if (a.is_nan() || b.is_nan()) return false;
    return CompareNumbers(a, b) == 0;
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::Type::kArray: {
      const Array &x = a.as_array(), &y = b.as_array();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!QueryEquals(x[i], y[i])) return false;
      }
      return true;
    }
    case Value::Type::kMap: {
      const Map &x = a.as_map(), &y = b.as_map();
      if (x.size() != y.size()) return false;
      for (auto ix = x.begin(), iy = y.begin(); ix != x.end(); ++ix, ++iy) {
        if (ix->first != iy->first || !QueryEquals(ix->second, iy->second)) return false;
      }
      return true;
    }
    default:
      return Compare(a, b) == 0;
  }
}

bool SameTypeClass(const Value& a, const Value& b) {
  // Integers and doubles share a rank, so an integer and a double count as one class.
  return TypeRank(a.type()) == TypeRank(b.type());
}

}  // namespace kelvra::store
