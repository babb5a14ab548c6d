// Document and collection paths, field paths, and field access inside a document's fields.
#ifndef KELVRA_BACKEND_STORE_PATH_H_
#define KELVRA_BACKEND_STORE_PATH_H_

#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "backend/store/value.h"
#include "common/status.h"

namespace kelvra::store {

// Paths are relative to the database's documents root: "agents/abc", "carts/u1/items/x".
// Valid paths have non-empty "/"-separated segments, none of them "." or "..", none of the
// reserved form "__…__", and are at most 1500 bytes long. Document paths have an even number
// of segments, collection paths an odd number.
bool IsDocumentPath(std::string_view path);
bool IsCollectionPath(std::string_view path);

// REQUIRES: IsDocumentPath(doc_path). ParentCollection("carts/u1/items/x") == "carts/u1/items",
// CollectionId(...) == "items", ParentDocument(...) == "carts/u1" ("" at the root), DocumentId
// == "x". The views point into doc_path.
std::string_view ParentCollection(std::string_view doc_path);
std::string_view CollectionId(std::string_view doc_path);
std::string_view ParentDocument(std::string_view doc_path);
std::string_view DocumentId(std::string_view doc_path);

// The path after "…/documents/" in a full resource name
// ("projects/P/databases/D/documents/items/x" -> "items/x"; the bare root -> ""); a text
// without that prefix is returned unchanged, so relative paths pass through.
std::string_view RelativePath(std::string_view name);

// A path to a field inside a document: "address.city" is {"address", "city"}.
struct FieldPath {
  std::vector<std::string> segments{};

  // Firestore's field path syntax: segments joined by "."; a segment may be backtick-quoted, in
  // which case "\`" and "\\" stand for ` and \ and any other character (including ".") is
  // literal. An unquoted segment is any run of characters other than ".", "`" and "\".
  // InvalidArgument for an empty path or segment, an unterminated quote, a bad escape, or text
  // after a closing quote that is not ".".
  static Result<FieldPath> Parse(std::string_view text);

  // Inverse of Parse: segments not matching [A-Za-z_][A-Za-z0-9_]* are backtick-quoted.
  std::string ToString() const;

  // The document's name pseudo-field, "__name__".
  bool IsDocumentName() const;

  // Whether `other` equals this path or lies below it ("a" is a prefix of "a.b").
  bool IsPrefixOf(const FieldPath& other) const;

  auto operator<=>(const FieldPath&) const = default;
};

// nullptr when a segment is missing or an intermediate value is not a map. The pointer stays
// valid until `fields` is modified.
const Value* GetField(const Map& fields, const FieldPath& path);
// Creates intermediate maps, replacing non-map values on the way. No-op for an empty path.
void SetField(Map& fields, const FieldPath& path, Value value);
// Removes the field if present; parents stay (possibly as empty maps).
void DeleteField(Map& fields, const FieldPath& path);

}  // namespace kelvra::store

#endif  // KELVRA_BACKEND_STORE_PATH_H_
