/*
 * Wraps the SQLite C API so callers get a Status instead of raw result codes. OpenDatabase opens
 * the file, switches it to WAL and runs the caller's schema through Exec, closing the handle on
 * any failure. Statement keeps one prepared statement and its last result code in rc_. Bind and
 * Step carry that code forward, so a chain of binds and a step reports the first failure, and
 * Error turns it into a Status.
 */
#include "backend/sqlite/sqlite.h"

namespace kelvra::sqlite {

Status Exec(sqlite3* db, const char* sql, std::string_view what) {
  char* err = nullptr;
  // When sqlite3_exec supplies no message, err stays null and the connection's own message is
  // used; sqlite3_free accepts null.
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    Status s(StatusCode::kInternal,
             std::string(what) + ": " + (err ? err : sqlite3_errmsg(db)));
    sqlite3_free(err);
    return s;
  }
  return Status::Ok();
}

Result<sqlite3*> OpenDatabase(const std::filesystem::path& file, const char* schema,
                              std::string_view what) {
  sqlite3* db = nullptr;
  const std::string path = file.string();
  // sqlite3_open_v2 can hand back a handle even when opening fails, so the handle is read for the
  // message and then closed.
  if (sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    Status s(StatusCode::kIo, "cannot open " + path + ": " + sqlite3_errmsg(db));
    sqlite3_close_v2(db);
    return s;
  }
  sqlite3_busy_timeout(db, 5000);
  // WAL is set before the schema runs; sqlite3_exec runs every statement in the schema string, so
  // one string can create several tables.
  for (const char* sql : {"PRAGMA journal_mode=WAL;", schema}) {
    if (Status s = Exec(db, sql, what); !s.ok()) {
      sqlite3_close_v2(db);
      return s;
    }
  }
  return db;
}

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
  rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int i, std::string_view text) {
  if (rc_ == SQLITE_OK) {
    rc_ = sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  return *this;
}

Statement& Statement::Bind(int i, int64_t value) {
  if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(stmt_, i, value);
  return *this;
}

int Statement::Step() {
  // SQLITE_ROW and SQLITE_DONE let a stepping loop continue, while any other stored code is
  // returned again without stepping.
  if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW && rc_ != SQLITE_DONE) return rc_;
  return rc_ = sqlite3_step(stmt_);
}

std::string Statement::Text(int col) const {
  const auto* p = sqlite3_column_text(stmt_, col);
  return p ? std::string(reinterpret_cast<const char*>(p),
                         static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
           : std::string();
}

Status Statement::Error(std::string_view what) const {
  // Extended result codes carry the primary code in the low byte, so masking lets busy and locked
  // variants all map to Unavailable.
  const int primary = rc_ & 0xff;
  return Status(primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? StatusCode::kUnavailable
                                                                   : StatusCode::kInternal,
                std::string(what) + ": " + sqlite3_errmsg(db_));
}

}  // namespace kelvra::sqlite
