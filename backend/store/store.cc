/*
 * Keeps documents in one SQLite file and serialises every read and commit on one connection under
 * `mu`. Open configures WAL, creates the schema, prepares the cached statements once and restores
 * the microsecond clock from stored times. Each later call borrows a cached statement through
 * `Use`, which resets it on exit. Commit loads each touched document, applies the writes in
 * memory, optionally validates them, and persists the net result plus the clock inside one
 * IMMEDIATE transaction, then queues a ChangeBatch. Delivery runs after `mu` is released: one
 * thread at a time drains the queue, calling a snapshot of the listeners, so batches arrive in
 * commit-sequence order.
 */
#include "backend/store/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "backend/store/path.h"
#include "backend/store/value_json.h"

namespace kelvra::store {
namespace {

// SQLite result codes become Status kinds here and nowhere else.
Status SqliteStatus(sqlite3* db, int rc, std::string_view what) {
  // The connection's own message is preferred because it is specific to the failure; with no
  // connection the generic text for the code is used instead.
  std::string message(what);
  message += ": ";
  message += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  // Open turns on extended result codes, so the low byte is masked off: SQLITE_IOERR_WRITE (778 =
  // 10 | 3 << 8) becomes SQLITE_IOERR (10) and maps to Io.
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Status::Unavailable(std::move(message));
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_PERM:
      return Status::Io(std::move(message));
    default:
      return Status::Internal(std::move(message));
  }
}

// Owns one prepared statement for the life of the store; it is non-copyable so the statement is
// finalised exactly once, and finalising a never-prepared null statement does nothing.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  Status Prepare(sqlite3* db, const char* sql) {
    // The length -1 makes SQLite read up to the terminating NUL; PERSISTENT tells SQLite the
    // statement will be reused many times.
    const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    return rc == SQLITE_OK ? Status::Ok() : SqliteStatus(db, rc, "prepare");
  }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Leaves a cached statement ready for its next use however the caller exits.
class Use {
 public:
  // Only the raw pointer is kept, so the Statement must outlive this guard.
  explicit Use(const Statement& s) : stmt_(s.get()) {}
  // Bindings are cleared as well as the cursor reset, so no parameter from one call leaks into the
  // next; this also clears the parameters RunQuery binds straight onto a statement before LoadAll
  // wraps it.
  ~Use() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  sqlite3_stmt* operator*() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
};

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may point into a temporary that dies
// right after the call.
void BindText(sqlite3_stmt* s, int i, std::string_view text) {
  // A null pointer would bind SQL NULL, but an empty view (the root parent) means "".
  sqlite3_bind_text(s, i, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
                    SQLITE_TRANSIENT);
}

// A NULL column gives an empty view. The view points into SQLite's row buffer and is valid only
// until the statement steps or resets, which is why RowToDocument copies the path and parses the
// fields at once.
std::string_view ColumnText(sqlite3_stmt* s, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return p == nullptr ? std::string_view() : std::string_view(p, sqlite3_column_bytes(s, i));
}

// The wall clock can jump backwards; NextCommitTime and ReadTimeLocked never let `last_us` follow
// it down.
int64_t WallClockMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Parent and collection id are stored beside the path so the two indexes serve plain and
// collection-group queries. The clock table can hold only the row with id 0, and its `last_us`
// carries the clock across restarts.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS documents (
  path TEXT PRIMARY KEY,
  collection_parent TEXT NOT NULL,
  collection_id TEXT NOT NULL,
  fields TEXT NOT NULL,
  create_us INTEGER NOT NULL,
  update_us INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS documents_by_collection ON documents (collection_parent, collection_id);
CREATE INDEX IF NOT EXISTS documents_by_group ON documents (collection_id);
CREATE TABLE IF NOT EXISTS clock (
  id INTEGER PRIMARY KEY CHECK (id = 0),
  last_us INTEGER NOT NULL
);
)sql";

// Owns the connection; declared before the statements so that it closes after them.
struct Connection {
  // Stays null if opening could not allocate a connection; closing a null handle does nothing.
  sqlite3* db = nullptr;
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { sqlite3_close_v2(db); }
};

}  // namespace

// Lock order is `mu` then `delivery_mu` (Commit enqueues while holding both). `listeners_mu` is
// only ever taken with no other store lock held, and Deliver never takes `mu`, so listeners may
// call back into the store.
struct Store::Impl {
  // --- Guarded by mu -------------------------------------------------------------------------
  std::mutex mu;
  Connection conn;
  Statement get_doc, put_doc, delete_doc, by_collection, by_group, all_docs, put_clock, begin,
      commit, rollback;
  // The last microsecond handed out by a commit or a read; each commit writes it to the clock
  // table.
  int64_t last_us = 0;
  // Numbers only the commits that produced changes; it is incremented under `mu`, so its order is
  // commit order.
  uint64_t commit_seq = 0;

  // --- Delivery, guarded by delivery_mu ------------------------------------------------------
  std::mutex delivery_mu;
  std::condition_variable delivered_cv;
  // Committed batches not yet delivered, kept in sequence order because they are appended before
  // `mu` is released.
  std::deque<std::pair<uint64_t, ChangeBatch>> pending;
  // Highest sequence every listener has received; Deliver waits until it reaches the caller's
  // sequence.
  uint64_t delivered_seq = 0;
  // True while one thread runs the drain loop; other committers wait on `delivered_cv` instead of
  // delivering out of order.
  bool draining = false;

  // --- Listeners, guarded by listeners_mu ----------------------------------------------------
  std::mutex listeners_mu;
  // Held by shared_ptr so a delivery snapshot keeps a listener alive even if it is unsubscribed
  // mid-call.
  std::map<uint64_t, std::shared_ptr<Listener>> listeners;
  // Ids start at 1 and are never reused.
  uint64_t next_listener_id = 1;

  Status Prepare();
  Timestamp NextCommitTime();
  Timestamp ReadTimeLocked();
  Result<std::optional<Document>> Load(std::string_view path);
  Result<std::vector<Document>> LoadAll(const Statement& stmt);
  Status Persist(const std::string& path, const std::optional<Document>& doc);
  Status Run(const Statement& stmt, std::string_view what);
  Result<std::vector<std::optional<Document>>> GetAllLocked(const std::vector<std::string>& paths);
  void Deliver(uint64_t seq);
};

namespace {

// Rows are (path, fields, create_us, update_us).
Result<Document> RowToDocument(sqlite3_stmt* s) {
  Document doc;
  doc.path = std::string(ColumnText(s, 0));
  // With exceptions disabled, bad text yields a discarded value instead of throwing; data the
  // store wrote itself is reported as Internal, not InvalidArgument.
  const nlohmann::json json =
      nlohmann::json::parse(ColumnText(s, 1), /*cb=*/nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return Status::Internal("Stored fields are not JSON: " + doc.path);
  Result<Map> fields = DecodeFields(json);
  if (!fields.ok()) {
    return Status::Internal("Stored fields of " + doc.path + ": " + fields.status().message());
  }
  doc.fields = std::move(fields).value();
  // Columns 2 and 3 hold microseconds since the epoch, as Persist binds them.
  doc.create_time = FromMicros(sqlite3_column_int64(s, 2));
  doc.update_time = FromMicros(sqlite3_column_int64(s, 3));
  return doc;
}

// The store's own thread-local note of which store's listeners this thread is running, so that
// a commit from inside a listener does not wait for its own delivery.
thread_local const void* t_delivering = nullptr;

}  // namespace

// Prepares every cached statement, stopping at the first failure; statements already prepared stay
// with their members and are finalised when the store is destroyed. In the query statements,
// binding the JSON path to NULL makes the prefilter clause true for every row.
Status Store::Impl::Prepare() {
  struct {
    Statement* stmt;
    const char* sql;
  } const kStatements[] = {
      {&get_doc, "SELECT path, fields, create_us, update_us FROM documents WHERE path = ?1"},
      {&put_doc,
       "INSERT OR REPLACE INTO documents "
       "(path, collection_parent, collection_id, fields, create_us, update_us) "
       "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"},
      {&delete_doc, "DELETE FROM documents WHERE path = ?1"},
      {&by_collection,
       "SELECT path, fields, create_us, update_us FROM documents "
       "WHERE collection_parent = ?1 AND collection_id = ?2 "
       "AND (?3 IS NULL OR json_extract(fields, ?3) = ?4)"},
      {&by_group,
       "SELECT path, fields, create_us, update_us FROM documents WHERE collection_id = ?1 "
       "AND (?2 IS NULL OR json_extract(fields, ?2) = ?3)"},
      {&all_docs, "SELECT path, fields, create_us, update_us FROM documents"},
      {&put_clock, "INSERT OR REPLACE INTO clock (id, last_us) VALUES (0, ?1)"},
      {&begin, "BEGIN IMMEDIATE"},
      {&commit, "COMMIT"},
      {&rollback, "ROLLBACK"},
  };
  for (const auto& [stmt, sql] : kStatements) {
    if (Status s = stmt->Prepare(conn.db, sql); !s.ok()) return s;
  }
  return Status::Ok();
}

// Strictly increasing even if the wall clock stalls or steps back: with `last_us` 1000, a wall
// clock of 900 gives 1001 and a wall clock of 2000 gives 2000.
Timestamp Store::Impl::NextCommitTime() {
  last_us = std::max(WallClockMicros(), last_us + 1);
  return FromMicros(last_us);
}

// Unlike a commit it does not add 1, so repeated reads may share a time: after a commit at 1001
// with the wall clock at 900 the read time is 1001, and the next commit gets 1002.
Timestamp Store::Impl::ReadTimeLocked() {
  // Recording the read time makes every later commit strictly later than it.
  last_us = std::max(WallClockMicros(), last_us);
  return FromMicros(last_us);
}

// Used for the parameterless BEGIN, COMMIT and ROLLBACK; a returned row also counts as success.
Status Store::Impl::Run(const Statement& stmt, std::string_view what) {
  Use use(stmt);
  const int rc = sqlite3_step(*use);
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? Status::Ok() : SqliteStatus(conn.db, rc, what);
}

// At most one row can match because `path` is the primary key; no row is an absent document, not
// an error.
Result<std::optional<Document>> Store::Impl::Load(std::string_view path) {
  Use use(get_doc);
  BindText(*use, 1, path);
  const int rc = sqlite3_step(*use);
  if (rc == SQLITE_DONE) return std::optional<Document>();
  if (rc != SQLITE_ROW) return SqliteStatus(conn.db, rc, "read document");
  Result<Document> doc = RowToDocument(*use);
  if (!doc.ok()) return doc.status();
  return std::optional<Document>(std::move(doc).value());
}

Result<std::vector<Document>> Store::Impl::LoadAll(const Statement& stmt) {
  // REQUIRES: the statement's parameters are bound; this resets them.
  Use use(stmt);
  // The first step or decode error discards the rows read so far; the caller gets only the status.
  std::vector<Document> docs;
  while (true) {
    const int rc = sqlite3_step(*use);
    if (rc == SQLITE_DONE) return docs;
    if (rc != SQLITE_ROW) return SqliteStatus(conn.db, rc, "read documents");
    Result<Document> doc = RowToDocument(*use);
    if (!doc.ok()) return doc.status();
    docs.push_back(std::move(doc).value());
  }
}

// A missing document deletes the row, and deleting a row that does not exist still reports
// success. Otherwise INSERT OR REPLACE rewrites the whole row, so create_us comes from the
// document, not from the old row.
Status Store::Impl::Persist(const std::string& path, const std::optional<Document>& doc) {
  if (!doc) {
    Use use(delete_doc);
    BindText(*use, 1, path);
    const int rc = sqlite3_step(*use);
    return rc == SQLITE_DONE ? Status::Ok() : SqliteStatus(conn.db, rc, "delete document");
  }
  std::string fields;
  try {
    fields = EncodeFields(doc->fields).dump();
  } catch (const nlohmann::json::exception&) {
    // dump() refuses strings that are not UTF-8; such a value cannot travel the wire either.
    return Status::InvalidArgument("A string value is not valid UTF-8: " + path);
  }
  Use use(put_doc);
  BindText(*use, 1, path);
  // The parent and collection id are derived from the path so the row lands in the indexed columns
  // that RunQuery selects on.
  BindText(*use, 2, ParentDocument(path));
  BindText(*use, 3, CollectionId(path));
  BindText(*use, 4, fields);
  sqlite3_bind_int64(*use, 5, ToMicros(doc->create_time));
  sqlite3_bind_int64(*use, 6, ToMicros(doc->update_time));
  const int rc = sqlite3_step(*use);
  return rc == SQLITE_DONE ? Status::Ok() : SqliteStatus(conn.db, rc, "write document");
}

// Runs under `mu`, so every document reflects the same committed state; an invalid path or failed
// load aborts the whole read with no partial result.
Result<std::vector<std::optional<Document>>> Store::Impl::GetAllLocked(
    const std::vector<std::string>& paths) {
  std::vector<std::optional<Document>> out;
  out.reserve(paths.size());
  for (const std::string& path : paths) {
    if (!IsDocumentPath(path)) return Status::InvalidArgument("Invalid document path: " + path);
    Result<std::optional<Document>> doc = Load(path);
    if (!doc.ok()) return doc.status();
    out.push_back(std::move(doc).value());
  }
  return out;
}

// Returns once `delivered_seq` reaches `seq`. A listener that commits on this thread would
// otherwise wait on the drain it is itself running and deadlock, so it returns at once; the drain
// loop rechecks `pending` and sends the new batch after the current one.
void Store::Impl::Deliver(uint64_t seq) {
  std::unique_lock lock(delivery_mu);
  if (t_delivering == this) return;  // the delivery loop further up this stack sends it next
  while (delivered_seq < seq) {
    if (draining) {
      delivered_cv.wait(lock);
      continue;
    }
    // Whoever finds no one delivering drains the queue, which keeps batches in commit order.
    draining = true;
    while (!pending.empty()) {
      // The batch is moved out and `delivery_mu` released before listeners run, so other threads
      // can enqueue and listeners can commit meanwhile.
      auto [batch_seq, batch] = std::move(pending.front());
      pending.pop_front();
      lock.unlock();
      // A snapshot is taken and `listeners_mu` released before any call, so a listener may
      // subscribe or unsubscribe without deadlocking.
      std::vector<std::shared_ptr<Listener>> targets;
      {
        std::lock_guard guard(listeners_mu);
        for (const auto& [id, listener] : listeners) targets.push_back(listener);
      }
      // The previous marker is restored afterwards, so a listener of one store that commits into
      // another store still gets its own store's delivery.
      const void* outer = t_delivering;
      t_delivering = this;
      for (const auto& listener : targets) {
        try {
          (*listener)(batch);
        } catch (...) {
          // A faulty listener must not stall the feed for everyone else.
        }
      }
      t_delivering = outer;
      lock.lock();
      // Set only after every listener has returned, then waiters are woken so those whose sequence
      // is now reached can return.
      delivered_seq = batch_seq;
      delivered_cv.notify_all();
    }
    // An empty queue means every enqueued batch is delivered; clearing the flag and notifying lets
    // any waiter recheck and, if needed, take over draining.
    draining = false;
    delivered_cv.notify_all();
  }
}

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Store::~Store() = default;

// NOMUTEX is used because `mu` already serialises the connection. Any early return destroys
// `impl`, which finalises the prepared statements and closes the connection.
Result<std::unique_ptr<Store>> Store::Open(const std::filesystem::path& file) {
  auto impl = std::make_unique<Impl>();
  const int rc =
      sqlite3_open_v2(file.c_str(), &impl->conn.db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    return SqliteStatus(impl->conn.db, rc, "open " + file.string());
  }
  sqlite3* db = impl->conn.db;
  sqlite3_extended_result_codes(db, 1);
  // Another connection's lock is waited on for up to 5000 ms before BUSY, which maps to
  // Unavailable.
  sqlite3_busy_timeout(db, 5000);

  // The journal mode pragma answers with the mode it got, which is not WAL on some filesystems.
  {
    sqlite3_stmt* raw = nullptr;
    int prc = sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &raw, nullptr);
    std::string mode;
    if (prc == SQLITE_OK && (prc = sqlite3_step(raw)) == SQLITE_ROW) {
      mode = std::string(ColumnText(raw, 0));
    }
    sqlite3_finalize(raw);
    // `prc` holds either the prepare error or the step result, so a step that gave no row is
    // reported too.
    if (prc != SQLITE_ROW) return SqliteStatus(db, prc, "open " + file.string());
    if (mode != "wal") return Status::Io("Cannot use WAL mode for " + file.string());
  }
  char* error = nullptr;
  const std::string setup = std::string("PRAGMA synchronous=FULL;") + kSchema;
  if (const int erc = sqlite3_exec(db, setup.c_str(), nullptr, nullptr, &error); erc != SQLITE_OK) {
    sqlite3_free(error);
    return SqliteStatus(db, erc, "create tables in " + file.string());
  }
  // Statements are prepared only after the schema exists, since they name its tables.
  if (Status s = impl->Prepare(); !s.ok()) return s;

  // Resume the clock above everything already recorded, even if the wall clock went back.
  {
    // The coalesce calls turn an empty table into 0; with a clock row of 5000 and a newest update
    // of 7000, `last_us` becomes 7000 and the next commit is at 7001 or later.
    sqlite3_stmt* raw = nullptr;
    int prc =
        sqlite3_prepare_v2(db,
                           "SELECT max(coalesce((SELECT last_us FROM clock WHERE id = 0), 0), "
                           "coalesce((SELECT max(update_us) FROM documents), 0), "
                           "coalesce((SELECT max(create_us) FROM documents), 0))",
                           -1, &raw, nullptr);
    if (prc == SQLITE_OK && (prc = sqlite3_step(raw)) == SQLITE_ROW) {
      impl->last_us = sqlite3_column_int64(raw, 0);
    }
    sqlite3_finalize(raw);
    if (prc != SQLITE_ROW) return SqliteStatus(db, prc, "read the clock of " + file.string());
  }
  // The constructor is private, so make_unique cannot be used here.
  return std::unique_ptr<Store>(new Store(std::move(impl)));
}

Result<std::optional<Document>> Store::Get(std::string_view path) { return Get(path, nullptr); }

Result<std::optional<Document>> Store::Get(std::string_view path, Timestamp* read_time) {
  Result<std::vector<std::optional<Document>>> docs = GetAll({std::string(path)}, read_time);
  if (!docs.ok()) return docs.status();
  // A successful GetAll returns one entry per requested path, so the single entry is there.
  return std::move(docs->front());
}

Result<std::vector<std::optional<Document>>> Store::GetAll(const std::vector<std::string>& paths) {
  return GetAll(paths, nullptr);
}

Result<std::vector<std::optional<Document>>> Store::GetAll(const std::vector<std::string>& paths,
                                                           Timestamp* read_time) {
  // The read time is taken under the same lock as the reads, and only on success, so it matches
  // the state read.
  std::lock_guard lock(impl_->mu);
  auto docs = impl_->GetAllLocked(paths);
  if (docs.ok() && read_time != nullptr) *read_time = impl_->ReadTimeLocked();
  return docs;
}

namespace {

// The JSON path and text of a filter "field == <text>" that every match must satisfy (a
// top-level field named like an identifier, at the top of the filter or in its AND), if any.
std::optional<std::pair<std::string, std::string>> TextEqualityOf(const Query& query) {
  // Only the top-level filter itself or the children of a top-level AND are considered; an OR
  // yields nothing. For `a == "x" AND b > 3` the result is ("$.a.stringValue", "x").
  if (!query.where) return std::nullopt;
  std::vector<const Filter*> conjuncts;
  if (query.where->children.empty()) {
    conjuncts.push_back(&*query.where);
  } else if (!query.where->disjunction) {
    for (const Filter& f : query.where->children) conjuncts.push_back(&f);
  }
  for (const Filter* f : conjuncts) {
    // Skips nested composites, non-equality operators, non-string values and nested field paths;
    // the first conjunct that passes is returned.
    if (!f->children.empty() || f->op != Operator::kEqual ||
        f->value.type() != Value::Type::kString || f->field.segments.size() != 1) {
      continue;
    }
    const std::string& name = f->field.segments[0];
    const bool identifier =
        !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) &&
        std::all_of(name.begin(), name.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        });
    // Identifier names can be spliced into the JSON path without quoting; the document-name field
    // is skipped because the name is not among the stored fields.
    if (!identifier || f->field.IsDocumentName()) continue;
    return std::make_pair("$." + name + ".stringValue", f->value.as_string());
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<Document>> Store::RunQuery(const Query& query) {
  return RunQuery(query, nullptr);
}

Result<std::vector<Document>> Store::RunQuery(const Query& query, Timestamp* read_time) {
  const std::string_view parent = RelativePath(query.parent);
  if (!parent.empty() && !IsDocumentPath(parent)) {
    return Status::InvalidArgument("Invalid query parent: " + query.parent);
  }
  if (!query.all_descendants && query.collection_id.empty()) {
    return Status::InvalidArgument("A query needs a collection id");
  }
  // Decoding every document of a large collection dominates a query, so SQLite drops the
  // documents that fail a top-level text equality before they are decoded. Evaluate still
  // applies every filter.
  const std::optional<std::pair<std::string, std::string>> prefilter = TextEqualityOf(query);
  // Binds the JSON path and text at `first` and `first + 1`, or two NULLs, which make the
  // statement's prefilter clause match every row.
  auto bind_prefilter = [&](sqlite3_stmt* s, int first) {
    if (prefilter) {
      BindText(s, first, prefilter->first);
      BindText(s, first + 1, prefilter->second);
    } else {
      sqlite3_bind_null(s, first);
      sqlite3_bind_null(s, first + 1);
    }
  };
  Result<std::vector<Document>> candidates = std::vector<Document>();
  {
    std::lock_guard lock(impl_->mu);
    // A plain query uses the (parent, id) index; a collection-group query with an id uses the id
    // index; a collection-group query without an id reads every document.
    if (!query.all_descendants) {
      // Parameters are bound on the raw statement; the Use inside LoadAll clears them afterwards.
      sqlite3_stmt* s = impl_->by_collection.get();
      BindText(s, 1, parent);
      BindText(s, 2, query.collection_id);
      bind_prefilter(s, 3);
      candidates = impl_->LoadAll(impl_->by_collection);
    } else if (!query.collection_id.empty()) {
      BindText(impl_->by_group.get(), 1, query.collection_id);
      bind_prefilter(impl_->by_group.get(), 2);
      candidates = impl_->LoadAll(impl_->by_group);
    } else {
      candidates = impl_->LoadAll(impl_->all_docs);
    }
    if (candidates.ok() && read_time != nullptr) *read_time = impl_->ReadTimeLocked();
  }
  if (!candidates.ok()) return candidates.status();
  if (query.all_descendants) {
    // The group and all-document statements ignore the parent, so InScope trims the candidates to
    // the query's scope, outside the lock.
    std::erase_if(*candidates, [&](const Document& d) { return !InScope(query, d.path); });
  }
  return Evaluate(query, std::move(candidates).value());
}

Result<CommitResult> Store::Commit(const std::vector<Write>& writes) {
  return Commit(writes, nullptr);
}

// `mu` is held for the whole transaction, so no read sees part of a commit. The commit time is
// taken before BEGIN, so a failed commit still uses up that microsecond.
Result<CommitResult> Store::Commit(const std::vector<Write>& writes, const Validator& validate) {
  Impl& impl = *impl_;
  std::unique_lock lock(impl.mu);
  CommitResult result;
  result.commit_time = impl.NextCommitTime();

  // IMMEDIATE takes the write lock at once, so a busy file fails here, after the busy timeout,
  // rather than midway through the writes.
  if (Status s = impl.Run(impl.begin, "begin"); !s.ok()) return s;
  // Rolls back on every early return; disarmed once COMMIT succeeds.
  struct Rollback {
    Impl* impl;
    ~Rollback() {
      // The rollback's own status is dropped; the caller gets the error that caused the early
      // return.
      if (impl != nullptr) (void)impl->Run(impl->rollback, "rollback");
    }
  } rollback{&impl};

  // `before` is the state at the start of the commit, `current` the state after this commit's
  // writes so far; `modified` is set by any non-verify write.
  struct Touched {
    std::optional<Document> before, current;
    bool modified = false;
  };
  // The transparent comparator lets the Reader look up a string_view without building a string;
  // `order` records first-touch order for the batch.
  std::map<std::string, Touched, std::less<>> touched;
  std::vector<std::string> order;
  for (const Write& write : writes) {
    if (!IsDocumentPath(write.path)) {
      return Status::InvalidArgument("Invalid document path: " + write.path);
    }
    auto it = touched.find(write.path);
    if (it == touched.end()) {
      Result<std::optional<Document>> doc = impl.Load(write.path);
      if (!doc.ok()) return doc.status();
      // Each path is loaded once; later writes to it build on `current`.
      it = touched.emplace(write.path, Touched{*doc, *doc}).first;
      order.push_back(write.path);
    }
    Result<AppliedWrite> applied = ApplyWrite(write, it->second.current, result.commit_time);
    if (!applied.ok()) return applied.status();
    if (validate && write.kind != Write::Kind::kVerify) {
      // The validator reads the commit's own state: earlier writes of this batch included.
      const Reader read = [&](std::string_view path) -> std::optional<Document> {
        if (auto t = touched.find(path); t != touched.end()) return t->second.current;
        if (!IsDocumentPath(path)) return std::nullopt;
        Result<std::optional<Document>> doc = impl.Load(path);
        // A load error is reported to the validator as an absent document.
        return doc.ok() ? std::move(*doc) : std::nullopt;
      };
      Status allowed = validate(write, Change{write.path, it->second.current, applied->after}, read);
      if (!allowed.ok()) return allowed;
    }
    if (write.kind != Write::Kind::kVerify) {
      it->second.current = std::move(applied->after);
      it->second.modified = true;
    }
    result.write_results.push_back(std::move(applied->result));
  }

  ChangeBatch batch{result.commit_time, {}};
  for (const std::string& path : order) {
    Touched& t = touched.find(path)->second;
    // Verify-only paths are skipped, as are documents absent both before and after: a delete of a
    // missing document, or a create then a delete within this commit, stores nothing and reports
    // no change.
    if (!t.modified || (!t.before && !t.current)) continue;
    if (Status s = impl.Persist(path, t.current); !s.ok()) return s;
    batch.changes.push_back({path, std::move(t.before), std::move(t.current)});
  }
  {
    // The clock is written in the same transaction, so a committed time is never lost on restart.
    Use use(impl.put_clock);
    sqlite3_bind_int64(*use, 1, impl.last_us);
    if (const int rc = sqlite3_step(*use); rc != SQLITE_DONE) {
      return SqliteStatus(impl.conn.db, rc, "record the clock");
    }
  }
  if (Status s = impl.Run(impl.commit, "commit"); !s.ok()) return s;
  // Disarms the guard; once COMMIT has succeeded, a rollback would fail or undo nothing.
  rollback.impl = nullptr;

  // A commit without changes uses no sequence number and wakes no listener.
  if (batch.changes.empty()) return result;
  // The sequence is assigned and the batch queued while `mu` is still held, so queue order equals
  // commit order.
  const uint64_t seq = ++impl.commit_seq;
  {
    std::lock_guard guard(impl.delivery_mu);
    impl.pending.emplace_back(seq, std::move(batch));
  }
  // `mu` is released before delivery so listeners can read and commit.
  lock.unlock();
  impl.Deliver(seq);
  return result;
}

Timestamp Store::ReadTime() {
  std::lock_guard lock(impl_->mu);
  return impl_->ReadTimeLocked();
}

uint64_t Store::Subscribe(Listener listener) {
  std::lock_guard lock(impl_->listeners_mu);
  const uint64_t id = impl_->next_listener_id++;
  // Batches are snapshotted when popped, so a new listener can still receive batches already
  // queued before it subscribed.
  impl_->listeners.emplace(id, std::make_shared<Listener>(std::move(listener)));
  return id;
}

void Store::Unsubscribe(uint64_t id) {
  std::lock_guard lock(impl_->listeners_mu);
  // Erasing an unknown or already removed id does nothing.
  impl_->listeners.erase(id);
}

}  // namespace kelvra::store
