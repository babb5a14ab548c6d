/*
 * Tests ApplyWrite case by case: each transform kind's numeric and array rules, transform order
 * and commit-time stamping on a newly created document, masked merges into an existing document,
 * precondition failures with their codes and messages, and the writes validation refuses. Cases
 * are tables of small structs run in one loop, with failures labelled by case name or path.
 */
#include "backend/store/write.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvra::store {
namespace {

using Kind = FieldTransform::Kind;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// kCreated and kCommit differ so the checks can tell whether create_time and update_time were kept
// or reset.
const Timestamp kCreated{100, 0};
const Timestamp kCommit{200, 5000};

Value I(int64_t i) { return Value::Integer(i); }
Value D(double d) { return Value::Double(d); }
Value S(std::string s) { return Value::String(std::move(s)); }
Value A(Array a) { return Value::FromArray(std::move(a)); }
Value M(Map m) { return Value::FromMap(std::move(m)); }
FieldPath P(std::string_view text) { return FieldPath::Parse(text).value(); }

// Builds the stored document at items/x with both of its times set to kCreated.
Document Existing(Map fields) { return Document{"items/x", std::move(fields), kCreated, kCreated}; }

// Increment saturates at the int64 bounds rather than wrapping; maximum keeps the winner's own
// type, so stored 3.0 beats operand 3 on the tie; NaN wins as stored value or operand;
// appendMissing skips elements already present and repeats within the operand, and counts 1.0 as
// new beside 1.
TEST(WriteTest, TransformsFollowFirestoreNumericAndArrayRules) {
  const struct {
    std::string_view name;
    std::optional<Value> current;
    Kind kind;
    Value operand, expected;
  } cases[] = {
      {"increment missing", std::nullopt, Kind::kIncrement, I(5), I(5)},
      {"increment ints", I(1), Kind::kIncrement, I(2), I(3)},
      {"increment int by double", I(1), Kind::kIncrement, D(0.5), D(1.5)},
      {"increment double by int", D(1.5), Kind::kIncrement, I(1), D(2.5)},
      {"increment non-number", S("x"), Kind::kIncrement, I(2), I(2)},
      {"increment saturates up", I(kMax), Kind::kIncrement, I(1), I(kMax)},
      {"increment saturates down", I(kMin), Kind::kIncrement, I(-1), I(kMin)},
      {"maximum missing", std::nullopt, Kind::kMaximum, I(3), I(3)},
      {"maximum takes the larger type", I(1), Kind::kMaximum, D(2.5), D(2.5)},
      {"maximum keeps stored on tie", D(3.0), Kind::kMaximum, I(3), D(3.0)},
      {"maximum keeps larger stored", I(5), Kind::kMaximum, I(2), I(5)},
      {"maximum over non-number", S("x"), Kind::kMaximum, I(1), I(1)},
      {"maximum with NaN", I(1), Kind::kMaximum, D(kNaN), D(kNaN)},
      {"minimum takes the smaller", I(1), Kind::kMinimum, D(0.5), D(0.5)},
      {"minimum keeps smaller stored", I(1), Kind::kMinimum, I(2), I(1)},
      {"minimum with stored NaN", D(kNaN), Kind::kMinimum, I(1), D(kNaN)},
      {"append to missing", std::nullopt, Kind::kAppendMissing, A({I(1), I(2)}), A({I(1), I(2)})},
      {"append skips present and repeats", A({I(1), S("a")}), Kind::kAppendMissing,
       A({I(1), I(2), I(2)}), A({I(1), S("a"), I(2)})},
      {"append tells 1 from 1.0", A({I(1)}), Kind::kAppendMissing, A({D(1)}), A({I(1), D(1)})},
      {"remove every occurrence", A({I(1), I(2), I(1), I(3)}), Kind::kRemoveAll, A({I(1), I(3)}),
       A({I(2)})},
      {"remove from missing", std::nullopt, Kind::kRemoveAll, A({I(1)}), A({})},
      {"remove from non-array", S("x"), Kind::kRemoveAll, A({I(1)}), A({})},
  };
  for (const auto& [name, current, kind, operand, expected] : cases) {
    Map fields;
    // The field is set only when the case has one, so the missing cases see a truly absent field.
    if (current) fields["x"] = *current;
    // The empty mask keeps the stored fields untouched, so the transform acts on the case's
    // current value; with no mask the update would replace the document with empty fields and
    // every case would see a missing field.
    const Write write{.path = "items/x",
                      .update_mask = std::vector<FieldPath>{},
                      .transforms = {{P("x"), kind, operand}}};
    const Result<AppliedWrite> applied = ApplyWrite(write, Existing(fields), kCommit);
    ASSERT_TRUE(applied.ok()) << name << ": " << applied.status().ToString();
    // Both the stored value and the reported transform result are checked, and they must agree.
    EXPECT_EQ(*GetField(applied->after->fields, P("x")), expected) << name;
    ASSERT_EQ(applied->result.transform_results.size(), 1u) << name;
    EXPECT_EQ(applied->result.transform_results[0], expected) << name;
  }
}

// With no document before, the update creates it at kCommit. Transforms chain: 10 + 1 gives
// integer 11, then + 0.5 gives double 11.5; the server time on meta.at creates the enclosing map
// meta.
TEST(WriteTest, TransformsRunInOrderAfterTheUpdateAtCommitTime) {
  const Write write{.path = "items/x",
                    .fields = {{"n", I(10)}},
                    .transforms = {{P("n"), Kind::kIncrement, I(1)},
                                   {P("n"), Kind::kIncrement, D(0.5)},
                                   {P("meta.at"), Kind::kServerTime, {}}}};
  const Result<AppliedWrite> applied = ApplyWrite(write, std::nullopt, kCommit);
  ASSERT_TRUE(applied.ok()) << applied.status().ToString();
  EXPECT_EQ(applied->result.transform_results,
            (std::vector<Value>{I(11), D(11.5), Value::Time(kCommit)}));
  EXPECT_EQ(applied->after->fields,
            (Map{{"n", D(11.5)}, {"meta", M({{"at", Value::Time(kCommit)}})}}));
  EXPECT_EQ(applied->after->create_time, kCommit);
  EXPECT_EQ(applied->after->update_time, kCommit);
  EXPECT_EQ(applied->result.update_time, kCommit);
}

// Second case: b.c is copied as 20 while b.d, listed but absent from `fields`, is deleted; gone is
// absent on both sides and changes nothing; ignored is not in the mask, so it is not written.
// Third case deletes all of b. Fourth creates the intermediate map new.
TEST(WriteTest, MasksCopyListedFieldsAndDeleteListedAbsentOnes) {
  const Map before = {{"a", I(1)}, {"b", M({{"c", I(2)}, {"d", I(3)}})}, {"e", I(4)}};
  const struct {
    std::optional<std::vector<FieldPath>> mask;
    Map fields, expected;
  } cases[] = {
      {std::nullopt, {{"z", I(9)}}, {{"z", I(9)}}},
      {std::vector<FieldPath>{P("a"), P("b.c"), P("b.d"), P("e"), P("gone")},
       {{"a", I(10)}, {"b", M({{"c", I(20)}})}, {"ignored", I(0)}},
       {{"a", I(10)}, {"b", M({{"c", I(20)}})}}},
      {std::vector<FieldPath>{P("b")}, {}, {{"a", I(1)}, {"e", I(4)}}},
      {std::vector<FieldPath>{P("new.deep")},
       {{"new", M({{"deep", S("v")}})}},
       {{"a", I(1)},
        {"b", M({{"c", I(2)}, {"d", I(3)}})},
        {"e", I(4)},
        {"new", M({{"deep", S("v")}})}}},
  };
  for (const auto& [mask, fields, expected] : cases) {
    const Write write{.path = "items/x", .fields = fields, .update_mask = mask};
    const Result<AppliedWrite> applied = ApplyWrite(write, Existing(before), kCommit);
    ASSERT_TRUE(applied.ok()) << applied.status().ToString();
    EXPECT_EQ(applied->after->fields, expected);
    // A masked update of an existing document keeps its create_time.
    EXPECT_EQ(applied->after->create_time, kCreated);
    EXPECT_EQ(applied->after->update_time, kCommit);
  }
}

// Precondition aggregates list kind, exists and update_time in that order. An updateTime of {101,
// 0} mismatches the stored kCreated, and an updateTime precondition on a missing document fails
// even for a delete.
TEST(WriteTest, PreconditionsFailWithFirestoreErrors) {
  using PK = Precondition::Kind;
  const struct {
    Write::Kind kind;
    Precondition precondition;
    bool exists;
    StatusCode expected;
    std::string_view message;
  } cases[] = {
      {Write::Kind::kUpdate,
       {PK::kExists, true},
       false,
       StatusCode::kNotFound,
       "No document to update: items/x"},
      {Write::Kind::kUpdate,
       {PK::kExists, false},
       true,
       StatusCode::kAlreadyExists,
       "Document already exists: items/x"},
      {Write::Kind::kUpdate,
       {PK::kUpdateTime, false, {101, 0}},
       true,
       StatusCode::kFailedPrecondition,
       ""},
      {Write::Kind::kDelete,
       {PK::kUpdateTime, false, kCreated},
       false,
       StatusCode::kFailedPrecondition,
       ""},
      {Write::Kind::kVerify, {PK::kExists, true}, false, StatusCode::kNotFound, ""},
      {Write::Kind::kUpdate, {PK::kExists, true}, true, StatusCode::kOk, ""},
      {Write::Kind::kUpdate, {PK::kExists, false}, false, StatusCode::kOk, ""},
      {Write::Kind::kUpdate, {PK::kUpdateTime, false, kCreated}, true, StatusCode::kOk, ""},
      {Write::Kind::kDelete, {}, false, StatusCode::kOk, ""},
  };
  for (const auto& [kind, precondition, exists, expected, message] : cases) {
    const Write write{.kind = kind, .path = "items/x", .precondition = precondition};
    const std::optional<Document> before =
        exists ? std::optional<Document>(Existing({})) : std::nullopt;
    const Result<AppliedWrite> applied = ApplyWrite(write, before, kCommit);
    EXPECT_EQ(applied.status().code(), expected) << applied.status().ToString();
    // An empty message means only the code is checked.
    if (!message.empty()) {
      EXPECT_EQ(applied.status().message(), message);
    }
  }
}

// Neither items nor items/x/sub is a document path; the rest give wrong operand types, an empty
// field path, transforms on a delete, or an empty path in the mask.
TEST(WriteTest, RejectsInvalidWrites) {
  const Write cases[] = {
      {.path = "items"},
      {.path = "items/x/sub"},
      {.path = "items/x", .transforms = {{P("n"), Kind::kIncrement, S("1")}}},
      {.path = "items/x", .transforms = {{P("n"), Kind::kMaximum, Value::Null()}}},
      {.path = "items/x", .transforms = {{P("n"), Kind::kAppendMissing, I(1)}}},
      {.path = "items/x", .transforms = {{FieldPath{}, Kind::kServerTime, {}}}},
      {.kind = Write::Kind::kDelete,
       .path = "items/x",
       .transforms = {{P("n"), Kind::kServerTime, {}}}},
      {.path = "items/x", .update_mask = std::vector<FieldPath>{FieldPath{}}},
  };
  for (const Write& write : cases) {
    // Each case runs against a missing document with no precondition, where a valid update would
    // simply create it, so the InvalidArgument can only come from validation.
    EXPECT_EQ(ApplyWrite(write, std::nullopt, kCommit).status().code(),
              StatusCode::kInvalidArgument)
        << write.path;
  }
}

}  // namespace
}  // namespace kelvra::store
