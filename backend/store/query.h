// Structured queries and their evaluation over documents, with Firestore's semantics.
// Pure functions over plain data; thread-compatible.
#ifndef KELVRA_BACKEND_STORE_QUERY_H_
#define KELVRA_BACKEND_STORE_QUERY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/store/document.h"
#include "backend/store/path.h"
#include "backend/store/value.h"

namespace kelvra::store {

enum class Operator {
  kLessThan,
  kLessThanOrEqual,
  kGreaterThan,
  kGreaterThanOrEqual,
  kEqual,
  kNotEqual,
  kArrayContains,
  kIn,
  kNotIn,
  kArrayContainsAny,
  kIsNull,
  kIsNan,
  kIsNotNull,
  kIsNotNan
};

// A field filter, or (when `children` is non-empty) a composite of its children: their AND, or
// their OR when `disjunction` is set. `field`, `op` and `value` are ignored for a composite.
// Filters on "__name__" take referenceValue full names or relative paths.
struct Filter {
  FieldPath field{};
  Operator op = Operator::kEqual;
  Value value{};
  std::vector<Filter> children{};
  bool disjunction = false;
};

struct OrderBy {
  FieldPath field{};
  bool descending = false;
};

// Values in orderBy order (a prefix of it is allowed). "__name__" values are referenceValue
// full names or relative paths; they compare by the path after ".../documents/".
struct Cursor {
  std::vector<Value> values{};
  bool before = true;
};

struct Query {
  std::string parent{};  // "" = database root, or a document path ("agents/abc")
  std::string collection_id{};
  bool all_descendants = false;  // collection group: every `collection_id` collection below parent
  std::optional<Filter> where{};
  std::vector<OrderBy> order_by{};  // see EffectiveOrderBy
  std::optional<Cursor> start_at{}, end_at{};
  std::optional<int64_t> limit{};  // a negative limit counts as 0
  int64_t offset = 0;              // documents skipped after cursors, before the limit
};

// The ordering the query really uses: `order_by` as given; when it is empty, the fields of
// inequality filters in field-path order (ascending); then "__name__" appended, unless already
// last, with the direction of the last entry (ascending when there is none).
std::vector<OrderBy> EffectiveOrderBy(const Query& query);

// Whether `doc` passes the query's filters, has every (effective) orderBy field, and lies
// within its cursors. Neither the scope (see InScope) nor limit/offset are considered.
// Semantics: range comparisons of different types never match, except numbers across
// int/double; == uses QueryEquals; != and not-in exclude documents missing the field or holding
// null; in, not-in and array-contains-any take an array value (anything else matches nothing);
// startAt (before=true) includes a document equal to the cursor, startAfter (before=false)
// excludes it; endAt (before=false) includes it, endBefore (before=true) excludes it.
bool Matches(const Query& query, const Document& doc);

// Sorts by the effective ordering, keeps the documents Matches accepts, then applies offset and
// limit. Candidates are taken as in scope.
std::vector<Document> Evaluate(const Query& query, std::vector<Document> candidates);

// <0, 0, >0 as `a` sorts before, equal to, or after `b` in the query's effective ordering.
// REQUIRES: both documents have every orderBy field (Matches holds).
int CompareInQueryOrder(const Query& query, const Document& a, const Document& b);

// Whether the document at `doc_path` belongs to the query's collection: directly under
// `parent`, or anywhere below it for a collection group (an empty collection_id in a group
// means every collection).
bool InScope(const Query& query, std::string_view doc_path);

}  // namespace kelvra::store

#endif  // KELVRA_BACKEND_STORE_QUERY_H_
