/*
 * Validates slash-separated document and collection paths, splits a document path by scanning back
 * to its last slashes, and strips the resource-name prefix from full names. FieldPath parses and
 * prints the dotted, backtick-quoted field path syntax. GetField, SetField and DeleteField walk
 * nested maps one segment at a time, treating every segment but the last as the key of a map
 * value. The splitting functions do no validation of their own and return views into their input,
 * so the input must outlive the results.
 */
#include "backend/store/path.h"

#include <algorithm>

namespace kelvra::store {
namespace {

// Measured in bytes of the relative path, so "a/" followed by 1499 characters (1501 bytes) is
// rejected.
constexpr size_t kMaxPathBytes = 1500;

// Number of segments when every one is acceptable, or -1.
int CountValidSegments(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathBytes) return -1;
  int count = 0;
  size_t start = 0;
  while (true) {
    // Each pass takes the text up to the next '/', or the rest of the path for the last segment; a
    // leading, trailing or doubled '/' yields an empty segment and fails the whole path.
    const size_t end = path.find('/', start);
    const std::string_view seg =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (seg.empty() || seg == "." || seg == "..") return -1;
    // The size check keeps "__" and "___" acceptable, since their leading and trailing "__"
    // overlap; "____" and "__x__" are rejected, "__x" is not.
    if (seg.size() >= 4 && seg.starts_with("__") && seg.ends_with("__")) return -1;
    ++count;
    if (end == std::string_view::npos) return count;
    start = end + 1;
  }
}

// True only for an ASCII identifier-like segment; any other byte, including each byte of a
// multi-byte UTF-8 character, makes ToString quote the segment.
bool IsSimpleSegment(std::string_view s) {
  if (s.empty()) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(s[0])) return false;
  for (char c : s) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

}  // namespace

bool IsDocumentPath(std::string_view path) {
  const int n = CountValidSegments(path);
  // Zero cannot occur because invalid paths give -1; "carts/u1/items/x" has 4 segments and is a
  // document, "carts/u1/items" has 3 and is a collection.
  return n > 0 && n % 2 == 0;
}

bool IsCollectionPath(std::string_view path) {
  const int n = CountValidSegments(path);
  return n > 0 && n % 2 == 1;
}

std::string_view ParentCollection(std::string_view doc_path) {
  // For a single-segment input there is no slash and the result is empty.
  const size_t slash = doc_path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : doc_path.substr(0, slash);
}

std::string_view CollectionId(std::string_view doc_path) {
  const std::string_view parent = ParentCollection(doc_path);
  const size_t slash = parent.rfind('/');
  // For a root-level document such as "agents/abc" the parent collection has no slash, so it is
  // itself the id.
  return slash == std::string_view::npos ? parent : parent.substr(slash + 1);
}

std::string_view ParentDocument(std::string_view doc_path) {
  const std::string_view parent = ParentCollection(doc_path);
  const size_t slash = parent.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : parent.substr(0, slash);
}

std::string_view DocumentId(std::string_view doc_path) {
  const size_t slash = doc_path.rfind('/');
  return slash == std::string_view::npos ? doc_path : doc_path.substr(slash + 1);
}

std::string_view RelativePath(std::string_view name) {
  if (!name.starts_with("projects/")) return name;
  constexpr std::string_view kRoot = "/documents";
  // Only the first "/documents" is used; if what follows it is neither the end nor a '/', the name
  // is returned unchanged.
  const size_t at = name.find(kRoot);
  if (at == std::string_view::npos) return name;
  const std::string_view rest = name.substr(at + kRoot.size());
  if (rest.empty()) return rest;
  if (rest[0] != '/') return name;
  return rest.substr(1);
}

Result<FieldPath> FieldPath::Parse(std::string_view text) {
  auto invalid = [&](std::string_view why) {
    return Status::InvalidArgument("Invalid field path '" + std::string(text) +
                                   "': " + std::string(why));
  };
  FieldPath path;
  size_t i = 0;
  while (true) {
    std::string segment;
    // A quoted segment runs to the first unescaped backtick and may contain '.', which does not
    // end it.
    if (i < text.size() && text[i] == '`') {
      ++i;
      bool closed = false;
      while (i < text.size()) {
        const char c = text[i++];
        if (c == '`') {
          closed = true;
          break;
        }
        if (c == '\\') {
          // A backslash at the very end of the text also fails here, so "`a\" is rejected as a bad
          // escape.
          if (i >= text.size() || (text[i] != '`' && text[i] != '\\')) {
            return invalid("only \\` and \\\\ may be escaped");
          }
          segment += text[i++];
        } else {
          segment += c;
        }
      }
      if (!closed) return invalid("unterminated backtick");
      // After the quote, i points at the '.' separator or at the end; the shared step below
      // handles both.
      if (i < text.size() && text[i] != '.') return invalid("text after a closing backtick");
    } else {
      while (i < text.size() && text[i] != '.') {
        if (text[i] == '`' || text[i] == '\\') return invalid("unquoted ` or \\");
        segment += text[i++];
      }
    }
    // Catches "", a leading '.', "a..b" and the quoted empty segment "``".
    if (segment.empty()) return invalid("empty segment");
    path.segments.push_back(std::move(segment));
    // A trailing '.' passes this check, then the next pass finds an empty segment and fails.
    if (i == text.size()) return path;
    ++i;  // the "." separator
  }
}

std::string FieldPath::ToString() const {
  std::string out;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '.';
    const std::string& s = segments[i];
    if (IsSimpleSegment(s)) {
      out += s;
      continue;
    }
    out += '`';
    for (char c : s) {
      // Escapes exactly the two characters Parse unescapes, so Parse(ToString()) yields the same
      // segments.
      if (c == '`' || c == '\\') out += '\\';
      out += c;
    }
    out += '`';
  }
  return out;
}

// Compares segments, so the quoted text "`__name__`" also names the document.
bool FieldPath::IsDocumentName() const { return segments.size() == 1 && segments[0] == "__name__"; }

bool FieldPath::IsPrefixOf(const FieldPath& other) const {
  // The size check comes first because std::equal reads as many elements of other as this path
  // has.
  return segments.size() <= other.segments.size() &&
         std::equal(segments.begin(), segments.end(), other.segments.begin());
}

const Value* GetField(const Map& fields, const FieldPath& path) {
  if (path.segments.empty()) return nullptr;
  const Map* map = &fields;
  for (size_t i = 0;; ++i) {
    const auto it = map->find(path.segments[i]);
    if (it == map->end()) return nullptr;
    // Only the last segment may hold a non-map; a scalar partway, as in "a.b.c.d" where "a.b.c" is
    // a string, yields nullptr.
    if (i + 1 == path.segments.size()) return &it->second;
    if (it->second.type() != Value::Type::kMap) return nullptr;
    map = &it->second.as_map();
  }
}

void SetField(Map& fields, const FieldPath& path, Value value) {
  if (path.segments.empty()) return;
  Map* map = &fields;
  for (size_t i = 0; i + 1 < path.segments.size(); ++i) {
    // operator[] inserts a default Value for a missing key; it, or any existing non-map value, is
    // then replaced by an empty map, dropping the old value.
    Value& child = (*map)[path.segments[i]];
    if (child.type() != Value::Type::kMap) child = Value::FromMap({});
    map = &child.as_map();
  }
  (*map)[path.segments.back()] = std::move(value);
}

void DeleteField(Map& fields, const FieldPath& path) {
  if (path.segments.empty()) return;
  Map* map = &fields;
  for (size_t i = 0; i + 1 < path.segments.size(); ++i) {
    const auto it = map->find(path.segments[i]);
    // Unlike SetField nothing is created: a missing or non-map parent means the field is absent
    // and the call does nothing.
    if (it == map->end() || it->second.type() != Value::Type::kMap) return;
    map = &it->second.as_map();
  }
  map->erase(path.segments.back());
}

}  // namespace kelvra::store
