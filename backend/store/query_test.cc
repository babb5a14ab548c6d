/*
 * Exercises query evaluation over a fixed corpus, the derived ordering, collection scope, and
 * Matches on its own.
 */
#include "backend/store/query.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvra::store {
namespace {

// Short constructors keep the case tables readable; Ref turns a relative path into a full resource
// name in the default database.
Value I(int64_t i) { return Value::Integer(i); }
Value D(double d) { return Value::Double(d); }
Value S(std::string s) { return Value::String(std::move(s)); }
Value A(Array a) { return Value::FromArray(std::move(a)); }
Value Ref(std::string path) {
  return Value::Reference("projects/p/databases/(default)/documents/" + path);
}
FieldPath P(std::string_view text) { return FieldPath::Parse(text).value(); }
// A field filter; And and Or build composites whose own field, op and value are ignored.
Filter F(std::string_view field, Operator op, Value value = Value()) {
  return Filter{P(field), op, std::move(value), {}};
}
Filter And(std::vector<Filter> children) { return Filter{{}, Operator::kEqual, {}, children}; }
Filter Or(std::vector<Filter> children) {
  return Filter{{}, Operator::kEqual, {}, children, /*disjunction=*/true};
}
OrderBy Asc(std::string_view field) { return {P(field), false}; }
OrderBy Desc(std::string_view field) { return {P(field), true}; }

// Root "items" documents a to f hold "n" as an integer, a double, another integer, a string, a NaN
// and nothing, so the type-class and missing-field rules show up in one collection. "other/z" and
// the two nested "items" documents exist for the scope and collection-group cases.
std::vector<Document> Corpus() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {
      {"items/a",
       {{"n", I(1)}, {"tags", A({S("x"), S("y")})}, {"name", S("alpha")}, {"opt", Value::Null()}}},
      {"items/b", {{"n", D(2.5)}, {"tags", A({S("y")})}, {"name", S("beta")}}},
      {"items/c", {{"n", I(3)}, {"tags", A({})}, {"name", S("gamma")}, {"opt", I(5)}}},
      {"items/d", {{"n", S("three")}, {"name", S("delta")}}},
      {"items/e", {{"n", D(nan)}, {"name", S("eps")}}},
      {"items/f", {{"name", S("phi")}}},
      {"other/z", {{"n", I(1)}}},
      {"users/u1/items/g", {{"n", I(1)}, {"name", S("sub")}}},
      {"users/u2/things/t/items/h", {{"n", I(1)}}},
  };
}

// Mirrors the intended call order: InScope picks candidates, Evaluate filters, sorts and trims,
// and only the resulting paths are compared.
std::vector<std::string> RunOverCorpus(const Query& q) {
  std::vector<Document> candidates;
  for (Document& d : Corpus()) {
    if (InScope(q, d.path)) candidates.push_back(std::move(d));
  }
  std::vector<std::string> paths;
  for (const Document& d : Evaluate(q, std::move(candidates))) paths.push_back(d.path);
  return paths;
}

using Paths = std::vector<std::string>;

// Expected lists are in result order. Without orderBy, an inequality on "n" sorts by n first, so
// NaN comes first, then numbers, then strings: the != case yields e (NaN), b (2.5), c (3), d
// ("three"), with a excluded by value and f for lacking n.
TEST(QueryTest, EvaluatesFiltersOrderCursorsAndLimits) {
  // The descending orderBy case drops f, which lacks n, and lists d first because strings sort
  // after numbers; == and or filters add no ordering key, so their results come out by path.
  const struct {
    std::string_view name;
    // The plain cursor cases use orderBy n with 2.5, held by b: startAt and endAt keep b,
    // startAfter and endBefore drop it; with a full "__name__" in the cursor, b's relative path
    // settles the tie on n.
    Query query;
    // In the descending prefix-cursor case the appended "__name__" key is also descending and the
    // cursor {3} fixes only n, so results start at c, and d ("three"), which sorts before 3 in
    // descending order, is left out.
    Paths expected;
  } cases[] = {
      {"whole collection by name",
       {.collection_id = "items"},
       {"items/a", "items/b", "items/c", "items/d", "items/e", "items/f"}},
      {"== matches 1 with 1.0",
       {.collection_id = "items", .where = F("n", Operator::kEqual, D(1))},
       {"items/a"}},
      {"< keeps numbers only, NaN lowest",
       {.collection_id = "items", .where = F("n", Operator::kLessThan, I(3))},
       {"items/e", "items/a", "items/b"}},
      {">= skips other types",
       {.collection_id = "items", .where = F("n", Operator::kGreaterThanOrEqual, I(2))},
       {"items/b", "items/c"}},
      {"> on strings",
       {.collection_id = "items", .where = F("n", Operator::kGreaterThan, S("a"))},
       {"items/d"}},
      {"!= excludes missing fields",
       {.collection_id = "items", .where = F("n", Operator::kNotEqual, I(1))},
       {"items/e", "items/b", "items/c", "items/d"}},
      {"!= excludes null",
       {.collection_id = "items", .where = F("opt", Operator::kNotEqual, I(7))},
       {"items/c"}},
      {"is null", {.collection_id = "items", .where = F("opt", Operator::kIsNull)}, {"items/a"}},
      {"is nan", {.collection_id = "items", .where = F("n", Operator::kIsNan)}, {"items/e"}},
      {"is not nan",
       {.collection_id = "items", .where = F("n", Operator::kIsNotNan)},
       {"items/a", "items/b", "items/c", "items/d"}},
      {"array-contains",
       {.collection_id = "items", .where = F("tags", Operator::kArrayContains, S("y"))},
       {"items/a", "items/b"}},
      {"array-contains-any",
       {.collection_id = "items",
        .where = F("tags", Operator::kArrayContainsAny, A({S("x"), S("z")}))},
       {"items/a"}},
      {"in",
       {.collection_id = "items", .where = F("n", Operator::kIn, A({D(3), S("three")}))},
       {"items/c", "items/d"}},
      {"not-in excludes missing fields",
       {.collection_id = "items", .where = F("n", Operator::kNotIn, A({I(1), I(3)}))},
       {"items/e", "items/b", "items/d"}},
      {"in with a non-array matches nothing",
       {.collection_id = "items", .where = F("n", Operator::kIn, I(1))},
       {}},
      {"and",
       {.collection_id = "items",
        .where = And({F("n", Operator::kGreaterThanOrEqual, I(1)),
                      F("tags", Operator::kArrayContains, S("y"))})},
       {"items/a", "items/b"}},
      {"or",
       {.collection_id = "items",
        .where = Or({F("name", Operator::kEqual, S("phi")), F("n", Operator::kEqual, I(3))})},
       {"items/c", "items/f"}},
      {"__name__ in full names",
       {.collection_id = "items",
        .where = F("__name__", Operator::kIn, A({Ref("items/c"), Ref("items/a")}))},
       {"items/a", "items/c"}},
      {"orderBy requires the field, descending",
       {.collection_id = "items", .order_by = {Desc("n"), Desc("__name__")}},
       {"items/d", "items/c", "items/b", "items/a", "items/e"}},
      {"orderBy and limit",
       {.collection_id = "items", .order_by = {Asc("name")}, .limit = 2},
       {"items/a", "items/b"}},
      {"offset then limit",
       {.collection_id = "items", .limit = 2, .offset = 1},
       {"items/b", "items/c"}},
      {"startAt includes equal",
       {.collection_id = "items", .order_by = {Asc("n")}, .start_at = Cursor{{D(2.5)}, true}},
       {"items/b", "items/c", "items/d"}},
      {"startAfter excludes equal",
       {.collection_id = "items", .order_by = {Asc("n")}, .start_at = Cursor{{D(2.5)}, false}},
       {"items/c", "items/d"}},
      {"endAt includes equal",
       {.collection_id = "items", .order_by = {Asc("n")}, .end_at = Cursor{{D(2.5)}, false}},
       {"items/e", "items/a", "items/b"}},
      {"endBefore excludes equal",
       {.collection_id = "items", .order_by = {Asc("n")}, .end_at = Cursor{{D(2.5)}, true}},
       {"items/e", "items/a"}},
      {"startAt with a full __name__",
       {.collection_id = "items",
        .order_by = {Asc("n"), Asc("__name__")},
        .start_at = Cursor{{D(2.5), Ref("items/b")}, true}},
       {"items/b", "items/c", "items/d"}},
      {"startAfter with a full __name__",
       {.collection_id = "items",
        .order_by = {Asc("n"), Asc("__name__")},
        .start_at = Cursor{{D(2.5), Ref("items/b")}, false}},
       {"items/c", "items/d"}},
      {"startAfter a relative __name__",
       {.collection_id = "items",
        .order_by = {Asc("__name__")},
        .start_at = Cursor{{Value::Reference("items/c")}, false}},
       {"items/d", "items/e", "items/f"}},
      {"descending endBefore a __name__",
       {.collection_id = "items",
        .order_by = {Desc("__name__")},
        .end_at = Cursor{{Ref("items/b")}, true}},
       {"items/f", "items/e", "items/d", "items/c"}},
      {"descending startAt a prefix cursor",
       {.collection_id = "items", .order_by = {Desc("n")}, .start_at = Cursor{{I(3)}, true}},
       {"items/c", "items/b", "items/a", "items/e"}},
      {"subcollection", {.parent = "users/u1", .collection_id = "items"}, {"users/u1/items/g"}},
      {"collection group",
       {.collection_id = "items", .all_descendants = true, .where = F("n", Operator::kEqual, I(1))},
       {"items/a", "users/u1/items/g", "users/u2/things/t/items/h"}},
      {"collection group below a document",
       {.parent = "users/u2", .collection_id = "items", .all_descendants = true},
       {"users/u2/things/t/items/h"}},
  };
  // The case name is streamed so a failing row can be identified.
  for (const auto& [name, query, expected] : cases)
    EXPECT_EQ(RunOverCorpus(query), expected) << name;
}

// In the last case there is no orderBy: the inequality fields z and a come out sorted, a before z,
// the equality on m adds nothing, and "__name__" is appended ascending.
TEST(QueryTest, EffectiveOrderAppendsNameWithTheLastDirection) {
  const struct {
    Query query;
    std::vector<OrderBy> expected;
  } cases[] = {
      {{}, {Asc("__name__")}},
      {{.order_by = {Desc("n")}}, {Desc("n"), Desc("__name__")}},
      {{.order_by = {Asc("n"), Desc("__name__")}}, {Asc("n"), Desc("__name__")}},
      {{.where = And({F("z", Operator::kLessThan, I(1)), F("a", Operator::kNotEqual, I(1)),
                      F("m", Operator::kEqual, I(1))})},
       {Asc("a"), Asc("z"), Asc("__name__")}},
  };
  for (const auto& [query, expected] : cases) {
    const std::vector<OrderBy> order = EffectiveOrderBy(query);
    // ASSERT stops on a length mismatch so the loop below never indexes past either vector.
    ASSERT_EQ(order.size(), expected.size());
    for (size_t i = 0; i < order.size(); ++i) {
      EXPECT_EQ(order[i].field, expected[i].field);
      EXPECT_EQ(order[i].descending, expected[i].descending);
    }
  }
}

// Boundary cases: a collection path is never in scope, "users/u10" must not count as lying under
// "users/u1", a group query matches only the document's own collection id, and a full resource
// name as parent is reduced to its relative path.
TEST(QueryTest, ScopeSeparatesCollectionsParentsAndGroups) {
  const struct {
    Query query;
    std::string_view path;
    bool in;
  } cases[] = {
      {{.collection_id = "items"}, "items/a", true},
      {{.collection_id = "items"}, "users/u1/items/g", false},
      {{.collection_id = "items"}, "items", false},
      {{.parent = "users/u1", .collection_id = "items"}, "users/u1/items/g", true},
      {{.parent = "users/u1", .collection_id = "items"}, "users/u10/items/g", false},
      {{.collection_id = "items", .all_descendants = true}, "a/b/items/c", true},
      {{.collection_id = "items", .all_descendants = true}, "items/c/other/d", false},
      {{.parent = "users/u1", .collection_id = "items", .all_descendants = true},
       "users/u10/items/g",
       false},
      {{.parent = "projects/p/databases/(default)/documents/users/u1", .collection_id = "items"},
       "users/u1/items/g",
       true},
  };
  for (const auto& [query, path, in] : cases) EXPECT_EQ(InScope(query, path), in) << path;
}

// limit = 0 would make Evaluate return nothing, but Matches ignores it while still applying the
// startAt cursor and the orderBy field requirement.
TEST(QueryTest, MatchesIgnoresLimitButHonoursCursors) {
  const Query q{.collection_id = "items",
                .order_by = {Asc("n")},
                .start_at = Cursor{{I(2)}, true},
                .limit = 0};
  // In corpus order, index 2 is items/c, 0 is items/a and 5 is items/f.
  const std::vector<Document> docs = Corpus();
  EXPECT_TRUE(Matches(q, docs[2]));   // n = 3
  EXPECT_FALSE(Matches(q, docs[0]));  // n = 1, before the cursor
  EXPECT_FALSE(Matches(q, docs[5]));  // no n
}

}  // namespace
}  // namespace kelvra::store
