// Writes as Firestore commits them: update (full or masked), delete and verify, with
// preconditions and field transforms; and the function that applies one write to one document.
#ifndef KELVRA_BACKEND_STORE_WRITE_H_
#define KELVRA_BACKEND_STORE_WRITE_H_

#include <optional>
#include <string>
#include <vector>

#include "backend/store/document.h"
#include "backend/store/path.h"
#include "backend/store/value.h"
#include "common/status.h"

namespace kelvra::store {

struct Precondition {
  enum class Kind { kNone, kExists, kUpdateTime } kind = Kind::kNone;
  bool exists = false;      // kExists
  Timestamp update_time{};  // kUpdateTime
};

struct FieldTransform {
  FieldPath field{};
  enum class Kind {
    kServerTime,     // the commit time
    kIncrement,      // operand: a number
    kMaximum,        // operand: a number
    kMinimum,        // operand: a number
    kAppendMissing,  // operand: an array
    kRemoveAll       // operand: an array
  } kind = Kind::kServerTime;
  Value operand{};
};

struct Write {
  enum class Kind { kUpdate, kDelete, kVerify } kind = Kind::kUpdate;
  std::string path{};  // relative document path
  Map fields{};        // kUpdate
  // Absent: replace the whole document. Present: for each path, copy the value from `fields`,
  // or delete the field when `fields` has none; other fields are untouched.
  std::optional<std::vector<FieldPath>> update_mask{};
  std::vector<FieldTransform> transforms{};  // kUpdate only; run after the update, in order
  Precondition precondition{};
};

struct WriteResult {
  // The commit time for an update; unset after a delete; for a verify, the document's current
  // update time (unset when it does not exist).
  std::optional<Timestamp> update_time{};
  std::vector<Value> transform_results{};  // [i] = the stored value after transform i
};

struct CommitResult {
  Timestamp commit_time{};
  std::vector<WriteResult> write_results{};  // one per write, in order
};

struct AppliedWrite {
  std::optional<Document> after{};  // nullopt: the document does not exist afterwards
  WriteResult result{};
};

// Applies `write` to the document's current state (`before`, nullopt when missing) as part of a
// commit at `commit_time`. Errors, with nothing applied:
//  - InvalidArgument: the path is not a document path, transforms on a non-update write, an
//    empty field path, or an operand of the wrong type (increment/maximum/minimum need a
//    number, appendMissing/removeAll an array);
//  - NotFound "No document to update: <path>" for exists:true on a missing document;
//  - AlreadyExists "Document already exists: <path>" for exists:false on an existing one;
//  - FailedPrecondition when an updateTime precondition does not match (or the document is
//    missing).
// An update of a missing document creates it (create_time = commit_time); every update sets
// update_time = commit_time. Increment: integer + integer is an integer saturating at the int64
// bounds, otherwise a double; a missing or non-numeric field counts as integer 0. Maximum and
// minimum keep the winning operand's own type (the stored value on a tie; NaN wins); a missing
// or non-numeric field takes the operand. appendMissing adds the operand's elements not already
// present and removeAll drops every element equal to one of them (a missing or non-array field
// counts as []); both use identity equality (1 and 1.0 differ).
Result<AppliedWrite> ApplyWrite(const Write& write, const std::optional<Document>& before,
                                Timestamp commit_time);

}  // namespace kelvra::store

#endif  // KELVRA_BACKEND_STORE_WRITE_H_
