// Firestore values: the eleven value types, their total order and the equality that queries use.
// Values are plain data: copyable, movable, no shared state; thread-compatible.
#ifndef KELVRA_BACKEND_STORE_VALUE_H_
#define KELVRA_BACKEND_STORE_VALUE_H_

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvra::store {

// A point in time as seconds since the Unix epoch plus 0..999,999,999 nanoseconds.
struct Timestamp {
  int64_t seconds = 0;
  int32_t nanos = 0;
  auto operator<=>(const Timestamp&) const = default;
};

// RFC 3339 in UTC with exactly 9 fractional digits and "Z": "2024-01-02T03:04:05.678000000Z".
// REQUIRES: 0 <= t.nanos < 1e9.
std::string FormatTimestamp(Timestamp t);

// Parses RFC 3339 "YYYY-MM-DDTHH:MM:SS[.f]" with 0-9 fractional digits and a "Z" or "+hh:mm" /
// "-hh:mm" offset ('T' and 'Z' in either case). nullopt when the text is not that, when a field
// is out of range, or when the instant is outside years 0001..9999 UTC.
std::optional<Timestamp> ParseTimestamp(std::string_view text);

// Microseconds since the epoch, the precision commit times carry; and back.
int64_t ToMicros(Timestamp t);
Timestamp FromMicros(int64_t micros);

struct GeoPoint {
  double latitude = 0;
  double longitude = 0;
  friend bool operator==(const GeoPoint&, const GeoPoint&) = default;
};

class Value;
using Array = std::vector<Value>;
using Map = std::map<std::string, Value>;

class Value {
 public:
  enum class Type {
    kNull,
    kBoolean,
    kInteger,
    kDouble,
    kTimestamp,
    kString,
    kBytes,
    kReference,
    kGeoPoint,
    kArray,
    kMap
  };

  Value() = default;  // null

  static Value Null() { return Value(); }
  static Value Bool(bool b) { return Value(Type::kBoolean, b); }
  static Value Integer(int64_t i) { return Value(Type::kInteger, i); }
  static Value Double(double d) { return Value(Type::kDouble, d); }
  static Value Time(Timestamp t) { return Value(Type::kTimestamp, t); }
  static Value String(std::string s) { return Value(Type::kString, std::move(s)); }
  // Raw bytes (not base64).
  static Value Bytes(std::string bytes) { return Value(Type::kBytes, std::move(bytes)); }
  // A document name, normally "projects/P/databases/D/documents/<path>".
  static Value Reference(std::string name) { return Value(Type::kReference, std::move(name)); }
  static Value Geo(GeoPoint g) { return Value(Type::kGeoPoint, g); }
  static Value FromArray(Array a) { return Value(Type::kArray, std::move(a)); }
  static Value FromMap(Map m) { return Value(Type::kMap, std::move(m)); }

  Type type() const { return type_; }
  bool is_null() const { return type_ == Type::kNull; }
  bool is_number() const { return type_ == Type::kInteger || type_ == Type::kDouble; }
  // True only for a double holding NaN.
  bool is_nan() const;

  // Accessors. REQUIRES: the value has the matching type (as_string(): string, bytes or
  // reference). as_number() accepts an integer or a double and returns it as a double.
  bool as_bool() const { return std::get<bool>(data_); }
  int64_t as_integer() const { return std::get<int64_t>(data_); }
  double as_double() const { return std::get<double>(data_); }
  double as_number() const;
  Timestamp as_timestamp() const { return std::get<Timestamp>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  GeoPoint as_geo() const { return std::get<GeoPoint>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Map& as_map() const { return std::get<Map>(data_); }
  Map& as_map() { return std::get<Map>(data_); }

  // Identity: same type and same content (1 != 1.0, NaN == NaN). The equality arrayUnion and
  // arrayRemove use, and the one tests want; queries use QueryEquals instead.
  friend bool operator==(const Value& a, const Value& b);

 private:
  using Data = std::variant<std::monostate, bool, int64_t, double, Timestamp, std::string, GeoPoint,
                            Array, Map>;
  template <typename T>
  Value(Type type, T&& v) : type_(type), data_(std::forward<T>(v)) {}

  Type type_ = Type::kNull;
  Data data_;
};

// Firestore's total order: null < boolean < number (integers and doubles compared by value; NaN
// below every other number and equal to itself) < timestamp < string (UTF-8 bytewise) < bytes <
// reference (segment-wise) < geopoint (latitude, then longitude) < array (elementwise, then
// length) < map (sorted keys then values, pair by pair, then size). Returns <0, 0 or >0.
int Compare(const Value& a, const Value& b);

// Equality as query filters use it: numbers by value across int/double (1 == 1.0, -0.0 == 0.0),
// NaN equal to nothing (IS_NAN handles it), arrays and maps element by element with this rule.
bool QueryEquals(const Value& a, const Value& b);

// Whether two values are comparable by a range filter: both numbers, or the same type.
bool SameTypeClass(const Value& a, const Value& b);

}  // namespace kelvra::store

#endif  // KELVRA_BACKEND_STORE_VALUE_H_
