/*
 * Evaluates structured queries over in-memory documents: InScope picks candidate paths, and
 * Evaluate keeps those MatchesWithOrder accepts, sorts them with CompareByOrder, then applies
 * offset and limit. Each public entry point first derives the effective ordering with
 * EffectiveOrderBy, because both the cursor checks and the sort depend on it. The pseudo-field
 * "__name__" is not read from a document's fields; Lookup builds it from the path, and its filter
 * and cursor operands are normalized to relative references so full resource names and relative
 * paths compare alike.
 */
#include "backend/store/query.h"

#include <algorithm>
#include <set>

namespace kelvra::store {
namespace {

// Names compare as relative paths so that full resource names from the wire and the store's
// relative paths meet on equal terms.
Value NormalizeName(const Value& v) {
  // Strings are accepted as well as references and both come out as references, so a string
  // operand compares against the synthesized reference by path.
  if (v.type() == Value::Type::kReference || v.type() == Value::Type::kString) {
    return Value::Reference(std::string(RelativePath(v.as_string())));
  }
  // Arrays are normalized element by element, for in and not-in operands.
  if (v.type() == Value::Type::kArray) {
    Array out;
    out.reserve(v.as_array().size());
    for (const Value& e : v.as_array()) out.push_back(NormalizeName(e));
    return Value::FromArray(std::move(out));
  }
  return v;
}

// The document's value at `field`, or nullptr; `scratch` holds a computed "__name__".
const Value* Lookup(const Document& doc, const FieldPath& field, Value& scratch) {
  if (field.IsDocumentName()) {
    // The returned pointer aims at scratch, so the caller's scratch must outlive its use.
    scratch = Value::Reference(doc.path);
    return &scratch;
  }
  return GetField(doc.fields, field);
}

bool ContainsQueryEqual(const Array& haystack, const Value& needle) {
  return std::any_of(haystack.begin(), haystack.end(),
                     [&](const Value& e) { return QueryEquals(e, needle); });
}

// These operators contribute their field to the implicit ordering when no orderBy is given; ==, in
// and the array operators do not.
bool IsInequality(Operator op) {
  switch (op) {
    case Operator::kLessThan:
    case Operator::kLessThanOrEqual:
    case Operator::kGreaterThan:
    case Operator::kGreaterThanOrEqual:
    case Operator::kNotEqual:
    case Operator::kNotIn:
    case Operator::kIsNotNull:
    case Operator::kIsNotNan:
      return true;
    default:
      return false;
  }
}

// The set sorts fields by FieldPath's ordering and drops duplicates; "__name__" is skipped because
// EffectiveOrderBy appends it anyway.
void CollectInequalityFields(const Filter& f, std::set<FieldPath>& out) {
  if (!f.children.empty()) {
    for (const Filter& c : f.children) CollectInequalityFields(c, out);
  } else if (IsInequality(f.op) && !f.field.IsDocumentName()) {
    out.insert(f.field);
  }
}

bool FieldFilterMatches(const Filter& f, const Document& doc) {
  Value scratch;
  const Value* v = Lookup(doc, f.field, scratch);
  Value normalized;
  const Value* operand = &f.value;
  // Only filters on "__name__" normalize their operand; other fields use the value as given.
  if (f.field.IsDocumentName()) {
    normalized = NormalizeName(f.value);
    operand = &normalized;
  }
  // Every operator below requires the field to be present, so a document missing the field never
  // matches any filter on it.
  const bool present = v != nullptr;
  switch (f.op) {
    case Operator::kLessThan:
    case Operator::kLessThanOrEqual:
    case Operator::kGreaterThan:
    case Operator::kGreaterThanOrEqual: {
      // SameTypeClass lets an integer and a double compare, so 2.5 satisfies >= 2, but a string
      // never satisfies a numeric bound.
      if (!present || !SameTypeClass(*v, *operand)) return false;
      const int c = Compare(*v, *operand);
      switch (f.op) {
        case Operator::kLessThan:
          return c < 0;
        case Operator::kLessThanOrEqual:
          return c <= 0;
        case Operator::kGreaterThan:
          return c > 0;
        default:
          return c >= 0;
      }
    }
    case Operator::kEqual:
      return present && QueryEquals(*v, *operand);
    case Operator::kNotEqual:
      // A null field fails != even when the operand is not null.
      return present && !v->is_null() && !QueryEquals(*v, *operand);
    case Operator::kArrayContains:
      return present && v->type() == Value::Type::kArray &&
             ContainsQueryEqual(v->as_array(), *operand);
    case Operator::kIn:
      // The roles flip here: the operand is the array and the document's value is the one searched
      // for.
      return present && operand->type() == Value::Type::kArray &&
             ContainsQueryEqual(operand->as_array(), *v);
    case Operator::kNotIn:
      return present && !v->is_null() && operand->type() == Value::Type::kArray &&
             !ContainsQueryEqual(operand->as_array(), *v);
    case Operator::kArrayContainsAny:
      if (!present || v->type() != Value::Type::kArray || operand->type() != Value::Type::kArray) {
        return false;
      }
      return std::any_of(operand->as_array().begin(), operand->as_array().end(),
                         [&](const Value& e) { return ContainsQueryEqual(v->as_array(), e); });
    case Operator::kIsNull:
      return present && v->is_null();
    case Operator::kIsNan:
      return present && v->is_nan();
    case Operator::kIsNotNull:
      return present && !v->is_null();
    case Operator::kIsNotNan:
      // Null is excluded explicitly, so is-not-nan matches only present, non-null, non-NaN values.
      return present && !v->is_null() && !v->is_nan();
  }
  // Reached only for an op value outside the listed enumerators.
  return false;
}

bool FilterMatches(const Filter& f, const Document& doc) {
  // A filter with no children is taken as a field filter, so an empty composite is evaluated on
  // its own field, op and value.
  if (f.children.empty()) return FieldFilterMatches(f, doc);
  auto child = [&](const Filter& c) { return FilterMatches(c, doc); };
  return f.disjunction ? std::any_of(f.children.begin(), f.children.end(), child)
                       : std::all_of(f.children.begin(), f.children.end(), child);
}

// The first key that differs decides and descending flips its sign; 0 only when every key is
// equal.
int CompareByOrder(const std::vector<OrderBy>& order, const Document& a, const Document& b) {
  for (const OrderBy& o : order) {
    Value sa, sb;
    const Value* va = Lookup(a, o.field, sa);
    const Value* vb = Lookup(b, o.field, sb);
    // Missing fields only reach here through CompareInQueryOrder misuse; sort them first.
    const int c = va && vb ? Compare(*va, *vb) : (va ? 1 : (vb ? -1 : 0));
    if (c != 0) return o.descending ? -c : c;
  }
  return 0;
}

// Where the document sits relative to the cursor position, in query order.
int CompareToCursor(const std::vector<OrderBy>& order, const Cursor& cursor, const Document& doc) {
  // Only as many keys as the cursor has values are compared, so a shorter cursor gives 0 for every
  // document that agrees on that prefix.
  for (size_t i = 0; i < order.size() && i < cursor.values.size(); ++i) {
    Value scratch;
    const Value* v = Lookup(doc, order[i].field, scratch);
    // A missing field counts as before the cursor; MatchesWithOrder has already rejected documents
    // lacking an orderBy field.
    if (v == nullptr) return -1;
    int c = order[i].field.IsDocumentName() ? Compare(*v, NormalizeName(cursor.values[i]))
                                            : Compare(*v, cursor.values[i]);
    if (c != 0) return order[i].descending ? -c : c;
  }
  return 0;
}

bool MatchesWithOrder(const Query& q, const std::vector<OrderBy>& order, const Document& doc) {
  for (const OrderBy& o : order) {
    // A document lacking any orderBy field is excluded before the filters run; "__name__" is
    // always available.
    if (!o.field.IsDocumentName() && GetField(doc.fields, o.field) == nullptr) return false;
  }
  if (q.where && !FilterMatches(*q.where, doc)) return false;
  if (q.start_at) {
    const int c = CompareToCursor(order, *q.start_at, doc);
    // c is the document's position relative to the cursor: startAt (before) drops only documents
    // before it, startAfter also drops equal ones. With orderBy n and cursor {2.5}, the document
    // holding 2.5 gives c = 0 and is kept only by startAt.
    if (q.start_at->before ? c < 0 : c <= 0) return false;
  }
  if (q.end_at) {
    const int c = CompareToCursor(order, *q.end_at, doc);
    // endBefore (before) drops documents equal to or after the cursor, endAt only those after it.
    if (q.end_at->before ? c >= 0 : c > 0) return false;
  }
  return true;
}

}  // namespace

std::vector<OrderBy> EffectiveOrderBy(const Query& query) {
  std::vector<OrderBy> order = query.order_by;
  // Inequality fields are used only when no explicit order is given; explicit entries are kept as
  // they are.
  if (order.empty() && query.where) {
    std::set<FieldPath> fields;
    CollectInequalityFields(*query.where, fields);
    for (const FieldPath& f : fields) order.push_back({f, false});
  }
  // Appending "__name__" as the final key lets documents that tie on every other key be ordered by
  // path.
  if (order.empty() || !order.back().field.IsDocumentName()) {
    const bool descending = !order.empty() && order.back().descending;
    order.push_back({FieldPath{{"__name__"}}, descending});
  }
  return order;
}

bool Matches(const Query& query, const Document& doc) {
  return MatchesWithOrder(query, EffectiveOrderBy(query), doc);
}

int CompareInQueryOrder(const Query& query, const Document& a, const Document& b) {
  return CompareByOrder(EffectiveOrderBy(query), a, b);
}

std::vector<Document> Evaluate(const Query& query, std::vector<Document> candidates) {
  const std::vector<OrderBy> order = EffectiveOrderBy(query);
  // Filtering comes before sorting, so documents missing an orderBy field never reach
  // CompareByOrder.
  std::erase_if(candidates, [&](const Document& d) { return !MatchesWithOrder(query, order, d); });
  std::sort(candidates.begin(), candidates.end(),
            [&](const Document& a, const Document& b) { return CompareByOrder(order, a, b) < 0; });
  const auto skip = static_cast<size_t>(
      std::clamp<int64_t>(query.offset, 0, static_cast<int64_t>(candidates.size())));
  candidates.erase(candidates.begin(), candidates.begin() + static_cast<ptrdiff_t>(skip));
  if (query.limit) {
    const auto keep = static_cast<size_t>(std::max<int64_t>(*query.limit, 0));
    if (candidates.size() > keep) candidates.resize(keep);
  }
  return candidates;
}

bool InScope(const Query& query, std::string_view doc_path) {
  if (!IsDocumentPath(doc_path)) return false;
  // The parent may be a full resource name; it is compared as a relative path.
  const std::string_view parent = RelativePath(query.parent);
  if (!query.all_descendants) {
    // For "agents/abc" the parent document is "" and the collection id "agents", which matches a
    // root query on "agents".
    return ParentDocument(doc_path) == parent && CollectionId(doc_path) == query.collection_id;
  }
  if (!query.collection_id.empty() && CollectionId(doc_path) != query.collection_id) return false;
  // The '/' check keeps "users/u10/..." out of a group under "users/u1", and the length check
  // ensures the indexed byte exists and something follows the slash.
  return parent.empty() || (doc_path.size() > parent.size() + 1 && doc_path.starts_with(parent) &&
                            doc_path[parent.size()] == '/');
}

}  // namespace kelvra::store
