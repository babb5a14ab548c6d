// The document store: Firestore documents in one SQLite file, atomic multi-document commits with
// preconditions and transforms, queries, one monotonic clock, and a change feed.
//
// Thread-safety: every method may be called from any thread. Reads and commits are serialised
// on one connection; listeners run outside the store's lock, so they may read (and even commit).
#ifndef KELVRA_BACKEND_STORE_STORE_H_
#define KELVRA_BACKEND_STORE_STORE_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/store/document.h"
#include "backend/store/query.h"
#include "backend/store/value.h"
#include "backend/store/write.h"
#include "common/status.h"

namespace kelvra::store {

// One document touched by a commit. `before` is unset when the commit created it, `after` when
// the commit deleted it.
struct Change {
  std::string path{};
  std::optional<Document> before{}, after{};
};

// The effect of one commit: one Change per document it created, updated or deleted, in the order
// the commit's writes first touched them (verify writes and deletes of missing documents are not
// changes).
struct ChangeBatch {
  Timestamp commit_time{};
  std::vector<Change> changes{};
};

class Store {
 public:
  // Opens the SQLite database at `file`, creating it and its tables when absent, in WAL mode
  // with synchronous=FULL: a commit that returned survives a kill -9 of the process. The
  // clock resumes above every commit time recorded in the file. Io when the file cannot be
  // opened or is not a store; Unavailable when another connection keeps it locked.
  static Result<std::unique_ptr<Store>> Open(const std::filesystem::path& file);

  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The document at a relative path; nullopt when absent. InvalidArgument for a path that
  // IsDocumentPath rejects. The overloads with `read_time` also report the time the read
  // reflects (every commit at or before it, none after it).
  Result<std::optional<Document>> Get(std::string_view path);
  Result<std::optional<Document>> Get(std::string_view path, Timestamp* read_time);
  // One consistent read of several documents, in the order asked.
  Result<std::vector<std::optional<Document>>> GetAll(const std::vector<std::string>& paths);
  Result<std::vector<std::optional<Document>>> GetAll(const std::vector<std::string>& paths,
                                                      Timestamp* read_time);

  // The query's result (see Evaluate) over the documents in its scope. InvalidArgument when the
  // parent is neither "" nor a document path, or a plain query has no collection id.
  Result<std::vector<Document>> RunQuery(const Query& query);
  Result<std::vector<Document>> RunQuery(const Query& query, Timestamp* read_time);

  // Applies every write atomically, as one SQLite transaction, at one commit time: all or
  // nothing. On failure nothing is applied and the status is the first failing write's (see
  // ApplyWrite: NotFound, AlreadyExists, FailedPrecondition, InvalidArgument), or Io /
  // Unavailable / Internal from SQLite. Writes see the effect of earlier writes in the same
  // commit. An empty list is a valid commit.
  Result<CommitResult> Commit(const std::vector<Write>& writes);

  // As above, with `validate` asked about every write that changes a document before anything
  // is stored: it gets the write, the document before and after it, and a reader of the
  // commit's own state (earlier writes of the batch applied). Its first refusal is the
  // commit's status and nothing is applied. It runs under the store's lock: it must not call
  // the store.
  using Reader = std::function<std::optional<Document>(std::string_view path)>;
  using Validator =
      std::function<Status(const Write& write, const Change& change, const Reader& read)>;
  Result<CommitResult> Commit(const std::vector<Write>& writes, const Validator& validate);

  // The current read time: at or above every commit time returned so far and below every later
  // one. Commit times strictly increase, have microsecond precision and come from one clock,
  // max(wall clock, last time handed out + 1 us), that never goes back, across restarts too.
  Timestamp ReadTime();

  // Change feed. After each successful commit with at least one change, every subscribed
  // listener receives its batch: outside the store's lock, in commit order across all
  // committing threads, and before Commit returns - except for a commit made from inside a
  // listener, whose batch follows once the current listener returns. A listener that throws is
  // ignored. Unsubscribe stops further calls, except one already under way on another thread.
  using Listener = std::function<void(const ChangeBatch&)>;
  uint64_t Subscribe(Listener listener);
  void Unsubscribe(uint64_t id);

 private:
  struct Impl;
  explicit Store(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvra::store

#endif  // KELVRA_BACKEND_STORE_STORE_H_
