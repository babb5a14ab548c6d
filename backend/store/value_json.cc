/*
 * Converts between Values and their JSON form, in which each value is an object with one key
 * naming its type. Decoding recurses through Decode and DecodeFieldsAt, carrying a dotted field
 * path for error messages and a depth counter that stops deep nesting, and every failure is an
 * InvalidArgument. Encoding follows the same shape: integers become decimal strings, non-finite
 * doubles become names, bytes become base64, and empty arrays and maps become empty objects, which
 * decoding reads back as empty. Timestamps decode from RFC 3339 text or a {seconds, nanos} object,
 * and both forms share one range.
 */
#include "backend/store/value_json.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/crypto.h"

namespace kelvra::store {
namespace {

using nlohmann::json;

// Each array element or map field adds one level, so at most 100 nested levels decode.
constexpr int kMaxDepth = 100;

// The message names the location when there is one, for example "Invalid value at 'a.b': …"; an
// empty location is left out.
Status Invalid(std::string_view where, std::string_view what) {
  std::string m = "Invalid value";
  if (!where.empty()) {
    m += " at '";
    m += where;
    m += "'";
  }
  m += ": ";
  m += what;
  return Status::InvalidArgument(std::move(m));
}

// Array elements append their index, so the second tag appears as "tags.1".
std::string Child(std::string_view where, std::string_view key) {
  if (where.empty()) return std::string(key);
  std::string s(where);
  s += '.';
  s += key;
  return s;
}

std::optional<int64_t> ParseInt64(std::string_view s) {
  // from_chars rejects a leading '+', whitespace and overflow, and the end check rejects trailing
  // characters, so only a complete decimal int64 passes.
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<int64_t> JsonInt64(const json& j) {
  if (j.is_string()) return ParseInt64(j.get_ref<const std::string&>());
  // Unsigned values above INT64_MAX are rejected rather than wrapped.
  if (j.is_number_unsigned()) {
    const auto u = j.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (j.is_number_integer()) return j.get<int64_t>();
  if (j.is_number_float()) {
    // proto3 JSON lets integral numbers arrive in float notation ("5.0", "1e3").
    const double d = j.get<double>();
    // Only finite, integral values in int64 range pass: 1e3 gives 1000, while 5.5 and 1e19 are
    // rejected.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 ||
        d >= 9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

std::optional<double> JsonDouble(const json& j) {
  if (j.is_number()) return j.get<double>();
  if (!j.is_string()) return std::nullopt;
  const auto& s = j.get_ref<const std::string&>();
  // Only these three exact strings produce non-finite values; any other text that from_chars
  // parses to infinity or NaN is rejected by the isfinite check.
  if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (s == "Infinity") return std::numeric_limits<double>::infinity();
  if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  double d = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(d)) {
    return std::nullopt;
  }
  return d;
}

std::optional<std::string> DecodeBase64Loosely(std::string text) {
  // The URL-safe alphabet is mapped to the standard one and the text is padded to a multiple of
  // four, so "YQ" is decoded as "YQ==".
  for (char& c : text) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (text.size() % 4 != 0) text += '=';
  return Base64Decode(text);
}

Result<Timestamp> TimestampFrom(const json& j, std::string_view where) {
  if (j.is_string()) {
    if (auto t = ParseTimestamp(j.get_ref<const std::string&>())) return *t;
    return Invalid(where, "timestamp is not RFC 3339 within years 1..9999");
  }
  if (j.is_object()) {
    // A missing key stays zero, and each value may be a JSON number or a decimal string via
    // JsonInt64.
    int64_t seconds = 0, nanos = 0;
    for (const auto& [key, v] : j.items()) {
      std::optional<int64_t> n = JsonInt64(v);
      if (!n) return Invalid(where, "timestamp '" + key + "' is not an integer");
      if (key == "seconds") {
        seconds = *n;
      } else if (key == "nanos") {
        nanos = *n;
      } else {
        return Invalid(where, "unknown timestamp key '" + key + "'");
      }
    }
    if (nanos < 0 || nanos > 999'999'999) return Invalid(where, "nanos out of range");
    // Keep the same range the string form enforces.
    if (seconds < -62'135'596'800 || seconds >= 253'402'300'800) {
      return Invalid(where, "timestamp out of range");
    }
    return Timestamp{seconds, static_cast<int32_t>(nanos)};
  }
  return Invalid(where, "timestamp must be a string or {seconds, nanos}");
}

Result<Value> Decode(const json& j, std::string_view where, int depth);

Result<Map> DecodeFieldsAt(const json& j, std::string_view where, int depth) {
  if (!j.is_object()) return Invalid(where, "fields must be an object");
  Map fields;
  for (const auto& [key, v] : j.items()) {
    // Each field's error path extends where with its key, one level deeper.
    Result<Value> value = Decode(v, Child(where, key), depth + 1);
    if (!value.ok()) return value.status();
    fields.emplace(key, std::move(value).value());
  }
  return fields;
}

// The single known key of {"arrayValue": {...}} / {"mapValue": {...}}, or an error.
Result<const json*> OnlyMember(const json& j, std::string_view key, std::string_view where) {
  // An empty object returns nullptr, which callers treat as an empty array or map; any key other
  // than the expected one is an error.
  if (!j.is_object()) return Invalid(where, "expected an object");
  const json* found = nullptr;
  for (const auto& [k, v] : j.items()) {
    if (k != key) return Invalid(where, "unknown key '" + k + "'");
    found = &v;
  }
  return found;
}

Result<Value> Decode(const json& j, std::string_view where, int depth) {
  if (depth > kMaxDepth) return Invalid(where, "nested too deeply");
  // Exactly one member is required, so both an empty object and one holding two type keys are
  // rejected.
  if (!j.is_object() || j.size() != 1) {
    return Invalid(where, "expected an object with exactly one value key");
  }
  const auto member = j.begin();
  const std::string& key = member.key();
  const json& v = member.value();
  if (key == "nullValue") {
    // Both JSON null and "NULL_VALUE" decode to null.
    if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>() == "NULL_VALUE")) {
      return Value::Null();
    }
    return Invalid(where, "nullValue must be \"NULL_VALUE\"");
  }
  if (key == "booleanValue") {
    if (!v.is_boolean()) return Invalid(where, "booleanValue must be a boolean");
    return Value::Bool(v.get<bool>());
  }
  if (key == "integerValue") {
    if (auto i = JsonInt64(v)) return Value::Integer(*i);
    return Invalid(where, "integerValue must be a 64-bit integer");
  }
  if (key == "doubleValue") {
    if (auto d = JsonDouble(v)) return Value::Double(*d);
    return Invalid(where, "doubleValue must be a number, \"NaN\", \"Infinity\" or \"-Infinity\"");
  }
  if (key == "timestampValue") {
    Result<Timestamp> t = TimestampFrom(v, where);
    if (!t.ok()) return t.status();
    return Value::Time(*t);
  }
  if (key == "stringValue") {
    if (!v.is_string()) return Invalid(where, "stringValue must be a string");
    return Value::String(v.get<std::string>());
  }
  if (key == "bytesValue") {
    if (!v.is_string()) return Invalid(where, "bytesValue must be a base64 string");
    if (auto bytes = DecodeBase64Loosely(v.get<std::string>())) return Value::Bytes(*bytes);
    return Invalid(where, "bytesValue is not valid base64");
  }
  if (key == "referenceValue") {
    if (!v.is_string()) return Invalid(where, "referenceValue must be a string");
    return Value::Reference(v.get<std::string>());
  }
  if (key == "geoPointValue") {
    if (!v.is_object()) return Invalid(where, "geoPointValue must be an object");
    // Coordinates left out stay zero, and the range check is inclusive at ±90 and ±180.
    GeoPoint g;
    for (const auto& [k, n] : v.items()) {
      if (!n.is_number()) return Invalid(where, "geoPointValue." + k + " must be a number");
      if (k == "latitude") {
        g.latitude = n.get<double>();
      } else if (k == "longitude") {
        g.longitude = n.get<double>();
      } else {
        return Invalid(where, "unknown geoPointValue key '" + k + "'");
      }
    }
    if (!(g.latitude >= -90 && g.latitude <= 90 && g.longitude >= -180 && g.longitude <= 180)) {
      return Invalid(where, "geoPointValue out of range");
    }
    return Value::Geo(g);
  }
  if (key == "arrayValue") {
    Result<const json*> values = OnlyMember(v, "values", where);
    if (!values.ok()) return values.status();
    Array array;
    // An arrayValue without "values" decodes to an empty array, matching how EncodeValue writes
    // one.
    if (*values != nullptr) {
      if (!(*values)->is_array()) return Invalid(where, "arrayValue.values must be an array");
      array.reserve((*values)->size());
      for (size_t i = 0; i < (*values)->size(); ++i) {
        Result<Value> e = Decode((**values)[i], Child(where, std::to_string(i)), depth + 1);
        if (!e.ok()) return e.status();
        array.push_back(std::move(e).value());
      }
    }
    return Value::FromArray(std::move(array));
  }
  if (key == "mapValue") {
    Result<const json*> fields = OnlyMember(v, "fields", where);
    if (!fields.ok()) return fields.status();
    if (*fields == nullptr) return Value::FromMap({});
    // The map's fields are decoded at depth+1 through DecodeFieldsAt, so a nested map costs one
    // level per field.
    Result<Map> map = DecodeFieldsAt(**fields, where, depth);
    if (!map.ok()) return map.status();
    return Value::FromMap(std::move(map).value());
  }
  return Invalid(where, "unknown value key '" + key + "'");
}

}  // namespace

nlohmann::json EncodeTimestamp(Timestamp t) { return FormatTimestamp(t); }

Result<Timestamp> DecodeTimestamp(const nlohmann::json& j) { return TimestampFrom(j, ""); }

nlohmann::json EncodeValue(const Value& value) {
  switch (value.type()) {
    case Value::Type::kNull:
      return {{"nullValue", "NULL_VALUE"}};
    case Value::Type::kBoolean:
      return {{"booleanValue", value.as_bool()}};
    case Value::Type::kInteger:
      // Integers are written as decimal strings; JsonInt64 accepts that form back, so all 64 bits
      // round-trip.
      return {{"integerValue", std::to_string(value.as_integer())}};
    case Value::Type::kDouble: {
      const double d = value.as_double();
      if (std::isnan(d)) return {{"doubleValue", "NaN"}};
      if (std::isinf(d)) return {{"doubleValue", d > 0 ? "Infinity" : "-Infinity"}};
      return {{"doubleValue", d}};
    }
    case Value::Type::kTimestamp:
      return {{"timestampValue", FormatTimestamp(value.as_timestamp())}};
    case Value::Type::kString:
      return {{"stringValue", value.as_string()}};
    case Value::Type::kBytes:
      return {{"bytesValue", Base64Encode(value.as_string())}};
    case Value::Type::kReference:
      return {{"referenceValue", value.as_string()}};
    case Value::Type::kGeoPoint:
      return {{"geoPointValue",
               {{"latitude", value.as_geo().latitude}, {"longitude", value.as_geo().longitude}}}};
    case Value::Type::kArray: {
      json inner = json::object();
      // "values" is left out for an empty array, which OnlyMember's nullptr case reads back as
      // empty.
      if (!value.as_array().empty()) {
        json values = json::array();
        for (const Value& e : value.as_array()) values.push_back(EncodeValue(e));
        inner["values"] = std::move(values);
      }
      return {{"arrayValue", std::move(inner)}};
    }
    case Value::Type::kMap: {
      json inner = json::object();
      if (!value.as_map().empty()) inner["fields"] = EncodeFields(value.as_map());
      return {{"mapValue", std::move(inner)}};
    }
  }
  // This fallback is reached only for a type outside the enum.
  return {{"nullValue", "NULL_VALUE"}};
}

// Decoding starts at depth 0 with an empty path, so a top-level error message has no location.
Result<Value> DecodeValue(const nlohmann::json& json) { return Decode(json, "", 0); }

nlohmann::json EncodeFields(const Map& fields) {
  json out = json::object();
  for (const auto& [name, value] : fields) out[name] = EncodeValue(value);
  return out;
}

// Top-level fields start at depth 0, so each field value is decoded at depth 1.
Result<Map> DecodeFields(const nlohmann::json& json) { return DecodeFieldsAt(json, "", 0); }

}  // namespace kelvra::store
