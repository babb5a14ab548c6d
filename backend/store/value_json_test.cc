/*
 * Tests the JSON codec for values: each value type must encode to an exact one-key object and
 * decode back through text, the decoder's looser input forms must map to the expected values,
 * malformed inputs must fail with InvalidArgument, and errors inside DecodeFields must carry the
 * dotted path of the nested field while nesting past the depth limit is refused.
 */
#include "backend/store/value_json.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvra::store {
namespace {

using nlohmann::json;

// Short builders keep the case tables readable; S takes its string by value and moves it into the
// Value.
Value I(int64_t i) { return Value::Integer(i); }
Value S(std::string s) { return Value::String(std::move(s)); }

TEST(ValueJsonTest, EncodesEachTypeAndDecodesItBack) {
  // Each case pairs a value with its exact wire text, which is parsed to JSON before comparing, so
  // key order and whitespace in the literal do not matter.
  const struct {
    Value value;
    std::string_view wire;
  } cases[] = {
      {Value::Null(), R"({"nullValue":"NULL_VALUE"})"},
      {Value::Bool(true), R"({"booleanValue":true})"},
      {I(-9223372036854775807 - 1), R"({"integerValue":"-9223372036854775808"})"},
      {Value::Double(1.5), R"({"doubleValue":1.5})"},
      {Value::Double(3.0), R"({"doubleValue":3.0})"},
      {Value::Double(std::numeric_limits<double>::quiet_NaN()), R"({"doubleValue":"NaN"})"},
      {Value::Double(std::numeric_limits<double>::infinity()), R"({"doubleValue":"Infinity"})"},
      {Value::Double(-std::numeric_limits<double>::infinity()), R"({"doubleValue":"-Infinity"})"},
      {Value::Time({1704164645, 678000000}),
       R"({"timestampValue":"2024-01-02T03:04:05.678000000Z"})"},
      {S("h\xc3\xa9llo \xe2\x9c\x93"), R"({"stringValue":"héllo ✓"})"},
      {Value::Bytes(std::string("\x00\xff", 2)), R"({"bytesValue":"AP8="})"},
      {Value::Reference("projects/p/databases/(default)/documents/items/x"),
       R"({"referenceValue":"projects/p/databases/(default)/documents/items/x"})"},
      {Value::Geo({1.5, -2}), R"({"geoPointValue":{"latitude":1.5,"longitude":-2.0}})"},
      {Value::FromArray({}), R"({"arrayValue":{}})"},
      {Value::FromArray({I(1), S("a")}),
       R"({"arrayValue":{"values":[{"integerValue":"1"},{"stringValue":"a"}]}})"},
      {Value::FromMap({}), R"({"mapValue":{}})"},
      {Value::FromMap({{"a", Value::FromMap({{"b", Value::Null()}})}}),
       R"({"mapValue":{"fields":{"a":{"mapValue":{"fields":{"b":{"nullValue":"NULL_VALUE"}}}}}}})"},
  };
  // Both directions are checked per case: the encoding must equal the expected JSON, and decoding
  // the dumped encoding must give back a Value equal under identity equality, so an integer that
  // came back as a double would fail.
  for (const auto& [value, wire] : cases) {
    const json expected = json::parse(wire);
    EXPECT_EQ(EncodeValue(value), expected) << wire;
    // Through text, as the wire and the database carry it.
    const Result<Value> decoded = DecodeValue(json::parse(EncodeValue(value).dump()));
    // ASSERT rather than EXPECT because the next line dereferences the Result.
    ASSERT_TRUE(decoded.ok()) << wire << ": " << decoded.status().ToString();
    EXPECT_EQ(*decoded, value) << wire;
  }
}

// Inputs the encoder never produces but the decoder takes: 1e3 is an integral JSON float, so it
// becomes integer 1000; an integral doubleValue stays a double; a timestamp object may give
// seconds as a string; "_w" is unpadded URL-safe base64; an empty geoPointValue gives both
// coordinates 0.
TEST(ValueJsonTest, AcceptsTheLenientInputForms) {
  const struct {
    std::string_view wire;
    Value expected;
  } cases[] = {
      {R"({"integerValue":5})", I(5)},
      {R"({"integerValue":1e3})", I(1000)},
      {R"({"nullValue":null})", Value::Null()},
      {R"({"doubleValue":"2.5"})", Value::Double(2.5)},
      {R"({"doubleValue":2})", Value::Double(2)},
      {R"({"timestampValue":{"seconds":"1704164645","nanos":5}})", Value::Time({1704164645, 5})},
      {R"({"timestampValue":"2024-01-02T03:04:05Z"})", Value::Time({1704164645, 0})},
      {R"({"bytesValue":"_w"})", Value::Bytes("\xff")},
      {R"({"geoPointValue":{}})", Value::Geo({0, 0})},
  };
  for (const auto& [wire, expected] : cases) {
    const Result<Value> decoded = DecodeValue(json::parse(wire));
    ASSERT_TRUE(decoded.ok()) << wire << ": " << decoded.status().ToString();
    EXPECT_EQ(*decoded, expected) << wire;
  }
}

// Each input must fail with InvalidArgument specifically, not just any error;
// "9223372036854775808" is one above the int64 maximum, "nan" differs from the accepted "NaN" only
// by case, and nanos of 1000000000 is one past the largest allowed.
TEST(ValueJsonTest, RejectsMalformedValues) {
  const std::string_view cases[] = {
      R"({})",
      R"([])",
      R"("x")",
      R"({"integerValue":"5","stringValue":"x"})",
      R"({"unknownValue":1})",
      R"({"integerValue":"5x"})",
      R"({"integerValue":""})",
      R"({"integerValue":"9223372036854775808"})",
      R"({"integerValue":1.5})",
      R"({"doubleValue":"nan"})",
      R"({"doubleValue":true})",
      R"({"booleanValue":"true"})",
      R"({"nullValue":"NULL"})",
      R"({"stringValue":5})",
      R"({"timestampValue":"yesterday"})",
      R"({"timestampValue":{"seconds":1,"nanos":1000000000}})",
      R"({"timestampValue":{"seconds":1,"millis":1}})",
      R"({"bytesValue":"***"})",
      R"({"referenceValue":null})",
      R"({"geoPointValue":{"latitude":91,"longitude":0}})",
      R"({"geoPointValue":{"lat":1}})",
      R"({"arrayValue":{"values":{}}})",
      R"({"arrayValue":{"extra":[]}})",
      R"({"arrayValue":{"values":[{"integerValue":"x"}]}})",
      R"({"mapValue":{"fields":[]}})",
      R"({"mapValue":{"fields":{"a":{"bogus":1}}}})",
  };
  for (std::string_view wire : cases) {
    const Result<Value> decoded = DecodeValue(json::parse(wire));
    EXPECT_FALSE(decoded.ok()) << wire;
    EXPECT_EQ(decoded.status().code(), StatusCode::kInvalidArgument) << wire;
  }
}

TEST(ValueJsonTest, ErrorsNameTheNestedFieldAndDepthIsBounded) {
  const Result<Map> fields =
      DecodeFields(json::parse(R"({"cart":{"mapValue":{"fields":{"qty":{"integerValue":"x"}}}}})"));
  ASSERT_FALSE(fields.ok());
  // The message must contain the dotted path from the outer field down to the bad value, here
  // cart.qty.
  EXPECT_NE(fields.status().message().find("cart.qty"), std::string::npos)
      << fields.status().message();

  json deep = {{"nullValue", nullptr}};
  // Each pass wraps the previous value in one more arrayValue, giving 150 array levels above the
  // null, well past the 100-level limit.
  for (int i = 0; i < 150; ++i) deep = {{"arrayValue", {{"values", json::array({deep})}}}};
  EXPECT_EQ(DecodeValue(deep).status().code(), StatusCode::kInvalidArgument);

  // Fields must be a JSON object at the top level; an array is refused.
  EXPECT_FALSE(DecodeFields(json::array()).ok());
}

}  // namespace
}  // namespace kelvra::store
