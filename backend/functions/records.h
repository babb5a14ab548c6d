// Helpers the backend functions share: reading typed fields of stored documents, money as whole
// cents, and writes that apply only while a document is still as it was read.
#ifndef KELVRA_BACKEND_FUNCTIONS_RECORDS_H_
#define KELVRA_BACKEND_FUNCTIONS_RECORDS_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/store/document.h"
#include "backend/store/write.h"
#include "common/status.h"

namespace kelvra::functions {

// The fields of an agent record naming its four ancestors, parent first.
inline constexpr std::array<const char*, 4> kAncestorFields = {
    "parentId", "grandparentId", "great_grandparentId", "great_great_grandparentId"};

// The field's text, or "" when it is missing or not text.
std::string TextField(const store::Document& doc, std::string_view name);
// The field's number (integers as they are, doubles truncated), or 0.
int64_t IntegerField(const store::Document& doc, std::string_view name);
// A rand amount (integer or double) as whole cents, rounded to the nearest cent; 0 when missing.
int64_t CentsField(const store::Document& doc, std::string_view name);
bool BoolField(const store::Document& doc, std::string_view name);

// Cents as the stored rand amount.
store::Value Rand(int64_t cents);
// Rand as whole cents, rounded to the nearest cent.
int64_t ToCents(double rand);

// Sets `fields` on the document at `path` (a merge: other fields stay), provided the document
// is still as `read` saw it: unchanged since, or still absent when `read` is nullopt.
store::Write ConditionalSet(std::string path, const std::optional<store::Document>& read,
                            store::Map fields);

// A commit refused because a document changed since it was read: read again and retry.
bool IsConflict(const Status& status);

// The document id of a path ("orders/12" -> "12").
std::string DocumentId(std::string_view path);

}  // namespace kelvra::functions

#endif  // KELVRA_BACKEND_FUNCTIONS_RECORDS_H_
