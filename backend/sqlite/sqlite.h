// Small SQLite helpers for the backend modules that keep tables beside the document store:
// opening the shared database file and prepared statements with Status errors.
#ifndef KELVRA_BACKEND_SQLITE_SQLITE_H_
#define KELVRA_BACKEND_SQLITE_SQLITE_H_

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/status.h"

namespace kelvra::sqlite {

// Opens (creating) `file` in WAL mode with a 5 s busy timeout, then runs `schema`. On failure
// nothing stays open; `what` names the caller in the message. The caller owns the handle
// (sqlite3_close_v2).
Result<sqlite3*> OpenDatabase(const std::filesystem::path& file, const char* schema,
                              std::string_view what);

// Runs SQL without results; Internal with `what` and SQLite's message on failure.
Status Exec(sqlite3* db, const char* sql, std::string_view what);

// A prepared statement, finalized on destruction. Errors stick: after one, Bind does nothing
// and Step returns it again.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int i, std::string_view text);
  Statement& Bind(int i, int64_t value);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  std::string Text(int col) const;
  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  // The last error as a Status: Unavailable while the database is busy, else Internal.
  Status Error(std::string_view what) const;
  bool IsConstraintViolation() const { return (rc_ & 0xff) == SQLITE_CONSTRAINT; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int rc_;
};

}  // namespace kelvra::sqlite

#endif  // KELVRA_BACKEND_SQLITE_SQLITE_H_
