/*
 * Applies one write to one document's state. ApplyWrite validates the path, the pairing of
 * transforms with the write kind, the mask and the transform operands, then checks the
 * precondition against `before`, and only then builds a result, so an error leaves nothing
 * half-built. Verify and delete return early; an update builds a fresh Document from the full
 * fields or a masked merge over `before`, then runs the transforms in order on it. The helpers
 * take a possibly-null pointer to the field's current value and return the new value.
 */
#include "backend/store/write.h"

#include <algorithm>
#include <limits>

namespace kelvra::store {
namespace {

// Only kExists and kUpdateTime can fail; an updateTime precondition on a missing document fails
// too, since there is no time to match.
Status CheckPrecondition(const Write& write, const std::optional<Document>& before) {
  const Precondition& p = write.precondition;
  switch (p.kind) {
    case Precondition::Kind::kNone:
      return Status::Ok();
    case Precondition::Kind::kExists:
      if (p.exists && !before) return Status::NotFound("No document to update: " + write.path);
      if (!p.exists && before) {
        return Status(StatusCode::kAlreadyExists, "Document already exists: " + write.path);
      }
      return Status::Ok();
    case Precondition::Kind::kUpdateTime:
      if (!before || before->update_time != p.update_time) {
        return Status(StatusCode::kFailedPrecondition,
                      "The document's update time does not match the precondition " +
                          FormatTimestamp(p.update_time) + ": " + write.path);
      }
      return Status::Ok();
  }
  return Status::Ok();
}

// A missing or non-numeric field yields the operand unchanged, type included, the same as adding
// it to integer 0. Integer overflow needs both addends of one sign, so the operand's sign picks
// the bound to saturate at. Any double makes the sum a double, e.g. 1 + 0.5 = 1.5.
Value Increment(const Value* current, const Value& operand) {
  if (current == nullptr || !current->is_number()) return operand;
  if (current->type() == Value::Type::kInteger && operand.type() == Value::Type::kInteger) {
    int64_t sum;
    if (__builtin_add_overflow(current->as_integer(), operand.as_integer(), &sum)) {
      sum = operand.as_integer() > 0 ? std::numeric_limits<int64_t>::max()
                                     : std::numeric_limits<int64_t>::min();
    }
    return Value::Integer(sum);
  }
  return Value::Double(current->as_number() + operand.as_number());
}

// NaN wins both ways, and a tie keeps the stored value so 3 stays 3 against 3.0.
Value Extreme(const Value* current, const Value& operand, bool maximum) {
  if (current == nullptr || !current->is_number()) return operand;
  if (current->is_nan()) return *current;
  if (operand.is_nan()) return operand;
  // Compare orders integers and doubles by value, so 3 against 3.0 gives c = 0 and the >= or <=
  // keeps the stored value.
  const int c = Compare(*current, operand);
  return (maximum ? c >= 0 : c <= 0) ? *current : operand;
}

// Each element is looked up in the growing output, so a repeat within the operand is added once:
// [1, "a"] plus [1, 2, 2] gives [1, "a", 2]. std::find uses operator==, the identity equality.
Value AppendMissing(const Value* current, const Array& elements) {
  Array out;
  if (current != nullptr && current->type() == Value::Type::kArray) out = current->as_array();
  for (const Value& e : elements) {
    if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
  }
  return Value::FromArray(std::move(out));
}

// Drops every occurrence, not just the first; a missing or non-array field becomes an empty array
// rather than staying as it was.
Value RemoveAll(const Value* current, const Array& elements) {
  Array out;
  if (current != nullptr && current->type() == Value::Type::kArray) out = current->as_array();
  std::erase_if(out, [&](const Value& e) {
    return std::find(elements.begin(), elements.end(), e) != elements.end();
  });
  return Value::FromArray(std::move(out));
}

// Checks only the operand's type; the field's current value is not consulted here.
Status ValidateTransform(const FieldTransform& t) {
  if (t.field.segments.empty())
    return Status::InvalidArgument("Transform with an empty field path");
  switch (t.kind) {
    case FieldTransform::Kind::kServerTime:
      return Status::Ok();
    case FieldTransform::Kind::kIncrement:
    case FieldTransform::Kind::kMaximum:
    case FieldTransform::Kind::kMinimum:
      if (!t.operand.is_number()) {
        return Status::InvalidArgument("Transform on '" + t.field.ToString() +
                                       "' needs a numeric operand");
      }
      return Status::Ok();
    case FieldTransform::Kind::kAppendMissing:
    case FieldTransform::Kind::kRemoveAll:
      if (t.operand.type() != Value::Type::kArray) {
        return Status::InvalidArgument("Transform on '" + t.field.ToString() +
                                       "' needs an array operand");
      }
      return Status::Ok();
  }
  return Status::InvalidArgument("Unknown transform");
}

}  // namespace

Result<AppliedWrite> ApplyWrite(const Write& write, const std::optional<Document>& before,
                                Timestamp commit_time) {
  // All validation, then the precondition, runs before anything is built, so an error returns
  // without a partial result.
  if (!IsDocumentPath(write.path)) {
    return Status::InvalidArgument("Invalid document path: " + write.path);
  }
  if (write.kind != Write::Kind::kUpdate && !write.transforms.empty()) {
    return Status::InvalidArgument("Transforms need an update write: " + write.path);
  }
  if (write.update_mask) {
    for (const FieldPath& p : *write.update_mask) {
      if (p.segments.empty()) return Status::InvalidArgument("Empty field path in update mask");
    }
  }
  for (const FieldTransform& t : write.transforms) {
    if (Status s = ValidateTransform(t); !s.ok()) return s;
  }
  if (Status s = CheckPrecondition(write, before); !s.ok()) return s;

  AppliedWrite applied;
  // Verify reports the existing document unchanged along with its update time; delete returns an
  // empty AppliedWrite whose nullopt `after` marks the document gone.
  switch (write.kind) {
    case Write::Kind::kVerify:
      applied.after = before;
      if (before) applied.result.update_time = before->update_time;
      return applied;
    case Write::Kind::kDelete:
      return applied;
    case Write::Kind::kUpdate:
      break;
  }

  Document doc;
  doc.path = write.path;
  doc.create_time = before ? before->create_time : commit_time;
  doc.update_time = commit_time;
  // Without a mask the new fields replace the whole document. With one, the merge starts from the
  // stored fields, so an empty mask keeps them all, and entries of `fields` not named in the mask
  // are ignored.
  if (!write.update_mask) {
    doc.fields = write.fields;
  } else {
    if (before) doc.fields = before->fields;
    for (const FieldPath& p : *write.update_mask) {
      if (const Value* v = GetField(write.fields, p)) {
        SetField(doc.fields, p, *v);
      } else {
        DeleteField(doc.fields, p);
      }
    }
  }
  for (const FieldTransform& t : write.transforms) {
    // Read from doc, not before, so each transform sees the update and every earlier transform's
    // result.
    const Value* current = GetField(doc.fields, t.field);
    Value result;
    switch (t.kind) {
      case FieldTransform::Kind::kServerTime:
        result = Value::Time(commit_time);
        break;
      case FieldTransform::Kind::kIncrement:
        result = Increment(current, t.operand);
        break;
      case FieldTransform::Kind::kMaximum:
        result = Extreme(current, t.operand, true);
        break;
      case FieldTransform::Kind::kMinimum:
        result = Extreme(current, t.operand, false);
        break;
      case FieldTransform::Kind::kAppendMissing:
        result = AppendMissing(current, t.operand.as_array());
        break;
      case FieldTransform::Kind::kRemoveAll:
        result = RemoveAll(current, t.operand.as_array());
        break;
    }
    // The copy goes into transform_results before the move into the document, so the two always
    // hold the same value.
    applied.result.transform_results.push_back(result);
    SetField(doc.fields, t.field, std::move(result));
  }
  applied.result.update_time = commit_time;
  applied.after = std::move(doc);
  return applied;
}

}  // namespace kelvra::store
