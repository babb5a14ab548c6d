/*
 * Typed, forgiving readers for document fields, money conversion between stored rand doubles and
 * integer cents, and the writes the functions commit under concurrency: each carries an
 * update-time or must-not-exist precondition, and IsConflict recognises the statuses a refused
 * write comes back with.
 */
#include "backend/functions/records.h"

#include <cmath>
#include <vector>

#include "backend/store/path.h"

namespace kelvra::functions {

using store::Document;
using store::Value;

namespace {

const Value* Field(const Document& doc, std::string_view name) {
  auto it = doc.fields.find(std::string(name));
  return it == doc.fields.end() ? nullptr : &it->second;
}

}  // namespace

std::string TextField(const Document& doc, std::string_view name) {
  const Value* v = Field(doc, name);
  return v != nullptr && v->type() == Value::Type::kString ? v->as_string() : std::string();
}

int64_t IntegerField(const Document& doc, std::string_view name) {
  const Value* v = Field(doc, name);
  if (v == nullptr) return 0;
  if (v->type() == Value::Type::kInteger) return v->as_integer();
  // Doubles truncate toward zero: 2.9 gives 2 and -2.9 gives -2; NaN and infinities give 0.
  if (v->type() == Value::Type::kDouble && std::isfinite(v->as_double())) {
    return static_cast<int64_t>(v->as_double());
  }
  return 0;
}

int64_t CentsField(const Document& doc, std::string_view name) {
  const Value* v = Field(doc, name);
  if (v == nullptr) return 0;
  // A whole-rand integer: 12 gives 1200 cents.
  if (v->type() == Value::Type::kInteger) return v->as_integer() * 100;
  if (v->type() == Value::Type::kDouble && std::isfinite(v->as_double())) {
    return ToCents(v->as_double());
  }
  return 0;
}

bool BoolField(const Document& doc, std::string_view name) {
  const Value* v = Field(doc, name);
  return v != nullptr && v->type() == Value::Type::kBoolean && v->as_bool();
}

Value Rand(int64_t cents) { return Value::Double(static_cast<double>(cents) / 100.0); }

// Rounding rather than truncating matters: 19.99 * 100 is just below 1999 in floating point, and
// llround brings it back to 1999.
int64_t ToCents(double rand) { return std::llround(rand * 100.0); }

store::Write ConditionalSet(std::string path, const std::optional<Document>& read,
                            store::Map fields) {
  store::Write w;
  w.path = std::move(path);
  std::vector<store::FieldPath> mask;
  // Every top-level field name goes into the mask, so only those fields are replaced and the rest
  // of the document stays.
  for (const auto& [name, value] : fields) mask.push_back(store::FieldPath{{name}});
  w.update_mask = std::move(mask);
  w.fields = std::move(fields);
  if (read) {
    w.precondition.kind = store::Precondition::Kind::kUpdateTime;
    w.precondition.update_time = read->update_time;
  } else {
    w.precondition.kind = store::Precondition::Kind::kExists;
    w.precondition.exists = false;
  }
  return w;
}

bool IsConflict(const Status& status) {
  return status.code() == StatusCode::kFailedPrecondition ||
         status.code() == StatusCode::kAlreadyExists;
}

std::string DocumentId(std::string_view path) {
  const size_t slash = path.rfind('/');
  // A path with no slash is returned whole.
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace kelvra::functions
