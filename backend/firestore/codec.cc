/*
 * Converts Firestore's JSON request messages into the store's write, query, filter, cursor,
 * precondition and transform structures, and encodes documents and write results back. Decoding
 * stops at the first invalid piece and returns that piece's status, recursing through composite
 * filters. Names maps between full resource names under one project's default database and bare
 * document paths. DecodeWrite and DecodeQuery use Names, so a request naming another database is
 * refused. Some accessors, such as value() with a default of a different JSON type, throw nlohmann
 * exceptions on mistyped input instead of returning a status.
 */
#include "backend/firestore/codec.h"

#include "backend/store/path.h"
#include "backend/store/value_json.h"

namespace kelvra::firestore {
namespace {

using store::FieldPath;
using store::Operator;

Status Invalid(std::string message) { return Status::InvalidArgument(std::move(message)); }

// The fieldPath text goes to FieldPath::Parse, whose error status is returned unchanged.
Result<FieldPath> DecodeFieldReference(const Json& ref) {
  if (!ref.is_object() || !ref.contains("fieldPath") || !ref["fieldPath"].is_string()) {
    return Invalid("a field reference needs fieldPath");
  }
  return FieldPath::Parse(ref["fieldPath"].get<std::string>());
}

Result<Operator> DecodeOperator(const std::string& op) {
  // Matching is exact and case-sensitive against fourteen entries. Field and unary filters share
  // this table, so either kind accepts any of these names.
  static const std::pair<const char*, Operator> kOps[] = {
      {"LESS_THAN", Operator::kLessThan},
      {"LESS_THAN_OR_EQUAL", Operator::kLessThanOrEqual},
      {"GREATER_THAN", Operator::kGreaterThan},
      {"GREATER_THAN_OR_EQUAL", Operator::kGreaterThanOrEqual},
      {"EQUAL", Operator::kEqual},
      {"NOT_EQUAL", Operator::kNotEqual},
      {"ARRAY_CONTAINS", Operator::kArrayContains},
      {"IN", Operator::kIn},
      {"NOT_IN", Operator::kNotIn},
      {"ARRAY_CONTAINS_ANY", Operator::kArrayContainsAny},
      {"IS_NULL", Operator::kIsNull},
      {"IS_NAN", Operator::kIsNan},
      {"IS_NOT_NULL", Operator::kIsNotNull},
      {"IS_NOT_NAN", Operator::kIsNotNan},
  };
  for (const auto& [name, value] : kOps) {
    if (op == name) return value;
  }
  return Invalid("unsupported operator " + op);
}

// The shapes are tried in this order: compositeFilter, fieldFilter, unaryFilter. An object
// carrying several of these keys is decoded by the first one present, and the others are ignored.
Result<store::Filter> DecodeFilter(const Json& f) {
  if (!f.is_object()) return Invalid("a filter must be an object");
  store::Filter filter;
  if (f.contains("compositeFilter")) {
    const Json& c = f["compositeFilter"];
    const std::string op = c.value("op", "");
    if (op != "AND" && op != "OR") return Invalid("a composite filter is AND or OR");
    // Example: {"op":"OR","filters":[a,b]} yields disjunction true with two children; AND leaves
    // it false.
    filter.disjunction = op == "OR";
    if (!c.contains("filters") || !c["filters"].is_array()) return Invalid("filters missing");
    for (const Json& child : c["filters"]) {
      // Children are decoded recursively. The first failing child's status is returned, and the
      // partly built filter is dropped.
      auto decoded = DecodeFilter(child);
      if (!decoded.ok()) return decoded.status();
      filter.children.push_back(std::move(*decoded));
    }
    if (filter.children.empty()) return Invalid("an empty composite filter");
    return filter;
  }
  if (f.contains("fieldFilter")) {
    const Json& ff = f["fieldFilter"];
    auto field = DecodeFieldReference(ff.value("field", Json()));
    if (!field.ok()) return field.status();
    auto op = DecodeOperator(ff.value("op", ""));
    if (!op.ok()) return op.status();
    // An absent value is passed to DecodeValue as JSON null.
    auto value = store::DecodeValue(ff.value("value", Json()));
    if (!value.ok()) return value.status();
    filter.field = std::move(*field);
    filter.op = *op;
    filter.value = std::move(*value);
    return filter;
  }
  if (f.contains("unaryFilter")) {
    const Json& uf = f["unaryFilter"];
    auto field = DecodeFieldReference(uf.value("field", Json()));
    if (!field.ok()) return field.status();
    auto op = DecodeOperator(uf.value("op", ""));
    if (!op.ok()) return op.status();
    filter.field = std::move(*field);
    filter.op = *op;
    // Unary filters carry no operand, so filter.value keeps its default.
    return filter;
  }
  return Invalid("unknown filter");
}

Result<store::Cursor> DecodeCursor(const Json& c) {
  if (!c.is_object()) return Invalid("a cursor must be an object");
  store::Cursor cursor;
  // before defaults to false. Cursor values stay empty when the key is absent; otherwise they are
  // decoded in array order.
  cursor.before = c.value("before", false);
  if (c.contains("values")) {
    if (!c["values"].is_array()) return Invalid("cursor values must be an array");
    for (const Json& v : c["values"]) {
      auto value = store::DecodeValue(v);
      if (!value.ok()) return value.status();
      cursor.values.push_back(std::move(*value));
    }
  }
  return cursor;
}

Result<store::Precondition> DecodePrecondition(const Json& p) {
  store::Precondition pre;
  // exists takes precedence when both keys are given. With neither key, or when p is not an object
  // (contains is then false), the default Precondition is returned.
  if (p.contains("exists")) {
    if (!p["exists"].is_boolean()) return Invalid("currentDocument.exists must be a boolean");
    pre.kind = store::Precondition::Kind::kExists;
    pre.exists = p["exists"].get<bool>();
  } else if (p.contains("updateTime")) {
    // A non-string updateTime and an unparseable one both become nullopt and get the same error.
    auto t = p["updateTime"].is_string()
                 ? store::ParseTimestamp(p["updateTime"].get<std::string>())
                 : std::nullopt;
    if (!t) return Invalid("currentDocument.updateTime must be a timestamp");
    pre.kind = store::Precondition::Kind::kUpdateTime;
    pre.update_time = *t;
  }
  return pre;
}

// Only one transform kind is decoded: setToServerValue REQUEST_TIME first, then the first table
// key present, in table order. Example: an object with both increment and maximum gives
// kIncrement.
Result<store::FieldTransform> DecodeTransform(const Json& t) {
  if (!t.is_object() || !t.contains("fieldPath") || !t["fieldPath"].is_string()) {
    return Invalid("a field transform needs fieldPath");
  }
  store::FieldTransform transform;
  auto field = FieldPath::Parse(t["fieldPath"].get<std::string>());
  if (!field.ok()) return field.status();
  transform.field = std::move(*field);
  using Kind = store::FieldTransform::Kind;
  static const std::pair<const char*, Kind> kValued[] = {
      {"increment", Kind::kIncrement},
      {"maximum", Kind::kMaximum},
      {"minimum", Kind::kMinimum},
      {"appendMissingElements", Kind::kAppendMissing},
      {"removeAllFromArray", Kind::kRemoveAll},
  };
  // Any other setToServerValue text falls through to the valued kinds.
  if (t.value("setToServerValue", "") == "REQUEST_TIME") {
    transform.kind = Kind::kServerTime;
    return transform;
  }
  for (const auto& [key, kind] : kValued) {
    if (!t.contains(key)) continue;
    Json operand = t[key];
    // Array operands come as {"values":[...]}: the store takes them as an array value.
    if (kind == Kind::kAppendMissing || kind == Kind::kRemoveAll) {
      // Example: {"values":[{"integerValue":"1"}]} becomes
      // {"arrayValue":{"values":[{"integerValue":"1"}]}}.
      operand = Json{{"arrayValue", operand}};
    }
    auto value = store::DecodeValue(operand);
    if (!value.ok()) return value.status();
    transform.kind = kind;
    transform.operand = std::move(*value);
    return transform;
  }
  // Reached when no known key is present, including an object with only fieldPath.
  return Invalid("unsupported field transform");
}

}  // namespace

// Example: project p gives database projects/p/databases/(default) and documents
// projects/p/databases/(default)/documents.
Names::Names(std::string project_id)
    : database_("projects/" + project_id + "/databases/(default)"),
      documents_(database_ + "/documents") {}

std::string Names::DocumentName(std::string_view path) const {
  return documents_ + "/" + std::string(path);
}

Result<std::string> Names::DocumentPath(std::string_view name) const {
  const std::string prefix = documents_ + "/";
  // The prefix includes the trailing slash, so the documents root itself fails here. Example:
  // .../documents/users/u1 passes and yields users/u1.
  if (name.substr(0, prefix.size()) != prefix) {
    return Invalid("the document name is not in this database: " + std::string(name));
  }
  std::string path(name.substr(prefix.size()));
  if (!store::IsDocumentPath(path)) return Invalid("not a document path: " + path);
  return path;
}

Result<std::string> Names::ParentPath(std::string_view name) const {
  // Only the exact documents root maps to the empty parent. Any other name goes through
  // DocumentPath and must pass its IsDocumentPath test.
  if (name == documents_) return std::string();
  return DocumentPath(name);
}

Json EncodeDocument(const Names& names, const store::Document& doc) {
  Json out = {{"name", names.DocumentName(doc.path)},
              {"createTime", store::FormatTimestamp(doc.create_time)},
              {"updateTime", store::FormatTimestamp(doc.update_time)}};
  // fields is omitted for an empty document instead of being sent as an empty map.
  if (!doc.fields.empty()) out["fields"] = store::EncodeFields(doc.fields);
  return out;
}

Result<store::Write> DecodeWrite(const Names& names, const Json& w) {
  if (!w.is_object()) return Invalid("a write must be an object");
  store::Write write;
  // update, delete and verify are tried in that order, and a standalone transform is refused. The
  // mask, transforms and precondition that follow are decoded for whichever kind was chosen.
  if (w.contains("update")) {
    const Json& doc = w["update"];
    if (!doc.is_object() || !doc.contains("name") || !doc["name"].is_string()) {
      return Invalid("update.name missing");
    }
    auto path = names.DocumentPath(doc["name"].get<std::string>());
    if (!path.ok()) return path.status();
    write.kind = store::Write::Kind::kUpdate;
    write.path = std::move(*path);
    // A missing fields key decodes as an empty object.
    auto fields = store::DecodeFields(doc.value("fields", Json::object()));
    if (!fields.ok()) return fields.status();
    write.fields = std::move(*fields);
  } else if (w.contains("delete") || w.contains("verify")) {
    // When both delete and verify are present, delete is taken.
    const bool is_delete = w.contains("delete");
    const Json& name = is_delete ? w["delete"] : w["verify"];
    if (!name.is_string()) return Invalid("a delete or verify names a document");
    auto path = names.DocumentPath(name.get<std::string>());
    if (!path.ok()) return path.status();
    write.kind = is_delete ? store::Write::Kind::kDelete : store::Write::Kind::kVerify;
    write.path = std::move(*path);
  } else if (w.contains("transform")) {
    return Invalid("standalone transform writes are not supported");
  } else {
    return Invalid("a write needs update, delete or verify");
  }
  // update_mask is set only when the key exists. An updateMask without fieldPaths therefore gives
  // an empty mask, which is distinct from no mask.
  if (w.contains("updateMask")) {
    std::vector<FieldPath> mask;
    const Json& paths = w["updateMask"].value("fieldPaths", Json::array());
    if (!paths.is_array()) return Invalid("updateMask.fieldPaths must be an array");
    for (const Json& p : paths) {
      if (!p.is_string()) return Invalid("a field path must be text");
      auto field = FieldPath::Parse(p.get<std::string>());
      if (!field.ok()) return field.status();
      mask.push_back(std::move(*field));
    }
    write.update_mask = std::move(mask);
  }
  if (w.contains("updateTransforms")) {
    if (!w["updateTransforms"].is_array()) return Invalid("updateTransforms must be an array");
    for (const Json& t : w["updateTransforms"]) {
      auto transform = DecodeTransform(t);
      if (!transform.ok()) return transform.status();
      // Transforms keep their request order.
      write.transforms.push_back(std::move(*transform));
    }
  }
  if (w.contains("currentDocument")) {
    auto pre = DecodePrecondition(w["currentDocument"]);
    if (!pre.ok()) return pre.status();
    write.precondition = *pre;
  }
  return write;
}

Result<store::Query> DecodeQuery(const Names& names, std::string_view parent_name,
                                 const Json& q) {
  if (!q.is_object()) return Invalid("structuredQuery must be an object");
  store::Query query;
  auto parent = names.ParentPath(parent_name);
  if (!parent.ok()) return parent.status();
  query.parent = std::move(*parent);

  // A missing from defaults to an empty array and fails the same one-collection test.
  const Json& from = q.value("from", Json::array());
  if (!from.is_array() || from.size() != 1 || !from[0].is_object() ||
      !from[0].contains("collectionId") || !from[0]["collectionId"].is_string()) {
    return Invalid("a query reads exactly one collection");
  }
  query.collection_id = from[0]["collectionId"].get<std::string>();
  query.all_descendants = from[0].value("allDescendants", false);

  if (q.contains("where")) {
    auto where = DecodeFilter(q["where"]);
    if (!where.ok()) return where.status();
    query.where = std::move(*where);
  }
  if (q.contains("orderBy")) {
    if (!q["orderBy"].is_array()) return Invalid("orderBy must be an array");
    for (const Json& o : q["orderBy"]) {
      auto field = DecodeFieldReference(o.value("field", Json()));
      if (!field.ok()) return field.status();
      // The flag is true only for DESCENDING; a missing or other direction gives false.
      query.order_by.push_back({std::move(*field), o.value("direction", "") == "DESCENDING"});
    }
  }
  for (const char* key : {"startAt", "endAt"}) {
    if (!q.contains(key)) continue;
    auto cursor = DecodeCursor(q[key]);
    if (!cursor.ok()) return cursor.status();
    (std::string_view(key) == "startAt" ? query.start_at : query.end_at) = std::move(*cursor);
  }
  if (q.contains("limit")) {
    const Json& l = q["limit"];
    // limit may be a bare integer or wrapped as {"value": n}. Example: 10 and {"value": 10} both
    // give 10, while -1, 2.5 or a string are refused.
    const Json& n = l.is_object() ? l.value("value", Json()) : l;
    if (!n.is_number_integer() || n.get<int64_t>() < 0) return Invalid("limit must be >= 0");
    query.limit = n.get<int64_t>();
  }
  // offset is checked last, so an earlier error in the same query is the one reported.
  if (q.contains("offset")) return Invalid("offset is not supported");
  return query;
}

Json EncodeWriteResult(const store::WriteResult& result) {
  Json out = Json::object();
  // updateTime is left out when the result has none, and transformResults is left out when it is
  // empty.
  if (result.update_time) out["updateTime"] = store::FormatTimestamp(*result.update_time);
  if (!result.transform_results.empty()) {
    Json values = Json::array();
    for (const auto& v : result.transform_results) values.push_back(store::EncodeValue(v));
    out["transformResults"] = values;
  }
  return out;
}

std::string AsciiJson(const Json& json) {
  // No indentation, all non-ASCII escaped, and invalid UTF-8 replaced with U+FFFD instead of
  // throwing.
  return json.dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
}

}  // namespace kelvra::firestore
