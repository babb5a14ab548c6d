/*
 * Serves an email-and-password sign-in backend over HTTP. It keeps accounts, hashed refresh tokens
 * and one-time mail codes in SQLite, and signs ID tokens with a secret kept in the data directory.
 * Open sets up libsodium, the clock, the outbox folder, the secret and the tables, in that order.
 * RegisterRoutes attaches handlers that parse a request, call the account and token methods, and
 * answer with JSON errors of the form "CODE" or "CODE : text". Every database access holds db_mu_,
 * while password hashing and checking run outside it; sign-ins and verification mails pass through
 * per-key rate limiters.
 */
#include "backend/auth/auth_service.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "backend/auth/jwt.h"
#include "backend/sqlite/sqlite.h"
#include "common/crypto.h"
#include "common/html.h"

namespace kelvra::auth {
namespace {

using nlohmann::json;

// Verification codes stay valid for 3 × 24 × 3600 × 1000 = 259,200,000 ms, added to NowMs when the
// code is stored.
constexpr int64_t kOobCodeLifetimeMs = 3LL * 24 * 3600 * 1000;
// Counted in characters by CharCount, not bytes; kWeakPassword and the CreateUser message state
// the same limit in text, so they must change together.
constexpr size_t kMinPasswordChars = 6;
constexpr const char* kWeakPassword = "WEAK_PASSWORD : Password should be at least 6 characters";
constexpr const char* kTooManyAttempts =
    "TOO_MANY_ATTEMPTS_TRY_LATER : Too many attempts, try again later";

// --- SQLite -------------------------------------------------------------------------------

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS auth_users(
  uid TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  email_verified INTEGER NOT NULL,
  created_ms INTEGER NOT NULL,
  last_login_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS auth_refresh_tokens(
  token_hash TEXT PRIMARY KEY,
  uid TEXT NOT NULL,
  auth_time_s INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS auth_refresh_tokens_by_uid ON auth_refresh_tokens(uid);
CREATE TABLE IF NOT EXISTS auth_oob_codes(
  code_hash TEXT PRIMARY KEY,
  uid TEXT NOT NULL,
  email TEXT NOT NULL,
  expires_ms INTEGER NOT NULL);
)sql";

// Column order matters: ReadUser reads these by index 0–4, and HandleSignIn appends password_hash
// so it lands at index 5.
constexpr const char* kUserColumns = "uid, email, email_verified, created_ms, last_login_ms";

// Expects a statement positioned on a row selected with kUserColumns; email_verified is stored as
// an integer, and any nonzero value reads as true.
UserInfo ReadUser(const sqlite::Statement& s) {
  return UserInfo{s.Text(0), s.Text(1), s.Int(2) != 0, s.Int(3), s.Int(4)};
}

// --- Small helpers --------------------------------------------------------------------------

std::string RandomToken(size_t bytes) {
  // Fills the buffer with libsodium randomness and encodes it URL-safe, so tokens can travel in
  // links and form bodies without escaping.
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  return Base64UrlEncode(raw);
}

std::string RandomUid() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string uid(28, '\0');
  // 28 characters drawn from 62 letters and digits; randombytes_uniform picks each index without
  // modulo bias.
  for (char& c : uid) c = kAlphabet[randombytes_uniform(kAlphabet.size())];
  return uid;
}

// Refresh tokens and mail codes are looked up by this, so a copy of the database alone
// does not let anyone use them.
std::string HashForLookup(std::string_view secret_value) {
  const Sha256Digest d = Sha256(secret_value);
  // A SHA-256 digest is 32 bytes, giving 64 hex characters; the extra byte holds the terminator
  // sodium_bin2hex writes, and pop_back drops it.
  std::string hex(d.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), d.data(), d.size());
  hex.pop_back();
  return hex;
}

// Only ASCII A–Z are folded and other bytes pass unchanged, so stored and looked-up addresses
// match regardless of ASCII case.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A deliberately plain check: one '@', something before it, a dotted domain after it, and
// no spaces or control characters anywhere.
bool IsValidEmail(std::string_view email) {
  // The empty string and anything over 254 bytes fail at once.
  if (email.empty() || email.size() > 254) return false;
  const size_t at = email.find('@');
  if (at == 0 || at == std::string_view::npos ||
      email.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  for (unsigned char c : email) {
    // Rejects space, every control byte below it, and DEL; bytes from 0x80 up, as in UTF-8, are
    // allowed.
    if (c <= ' ' || c == 0x7f) return false;
  }
  const std::string_view domain = email.substr(at + 1);
  const size_t dot = domain.find('.');
  return dot != std::string_view::npos && dot != 0 && domain.back() != '.' &&
         domain.find("..") == std::string_view::npos;
}

// Characters, not bytes: continuation bytes of UTF-8 sequences are not counted.
size_t CharCount(std::string_view s) {
  size_t n = 0;
  // A byte whose top two bits are 10 continues a sequence and adds nothing; "héllo" is 6 bytes (é
  // is C3 A9) and counts as 5.
  for (unsigned char c : s) n += (c & 0xc0) != 0x80;
  return n;
}

// Compact output; the replace handler swaps invalid UTF-8 for U+FFFD instead of throwing, so a
// user-supplied string cannot make dump fail.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// --- Wire helpers ---------------------------------------------------------------------------

// message is "CODE" or "CODE : human text"; the SDK maps CODE to an auth/... error.
void SendAuthError(httplib::Response& res, std::string_view message, int status = 400) {
  // For "WEAK_PASSWORD : Password should..." the code is "WEAK_PASSWORD"; for "EMAIL_EXISTS" find
  // returns npos and substr keeps the whole message.
  const std::string code(message.substr(0, message.find(" : ")));
  // The reason is "invalid" for 400 and "backendError" for any other status, such as the 500 sent
  // by SendInternal.
  json body = {{"error",
                {{"code", status},
                 {"message", std::string(message)},
                 {"errors", json::array({{{"message", code},
                                          {"reason", status == 400 ? "invalid" : "backendError"},
                                          {"domain", "global"}}})}}}};
  res.status = status;
  res.set_content(Dump(body), "application/json");
}

void SendJson(httplib::Response& res, const json& body) {
  res.status = 200;
  res.set_content(Dump(body), "application/json");
}

// Storage and clock failures are ours, not the caller's.
void SendInternal(httplib::Response& res, const Status& status) {
  // The detailed status goes only to stderr; the client sees just INTERNAL_ERROR with status 500.
  std::cerr << "auth: " << status.ToString() << "\n";
  SendAuthError(res, "INTERNAL_ERROR", 500);
}

// The request's JSON object, or nullopt after answering 400.
std::optional<json> ParseBody(const httplib::Request& req, httplib::Response& res) {
  // With exceptions off, bad JSON parses to a discarded value, which is_object rejects just as it
  // rejects arrays, strings and numbers.
  json body = json::parse(req.body, nullptr, false);
  if (!body.is_object()) {
    SendAuthError(res, "INVALID_ARGUMENT : The request body must be a JSON object");
    return std::nullopt;
  }
  return body;
}

// A string field: nullopt when absent or null; answers 400 (and sets *bad) for a non-string.
std::optional<std::string> StringField(const json& body, const char* name, httplib::Response& res,
                                       bool* bad) {
  const auto it = body.find(name);
  // Missing and null are treated alike, so each caller decides whether the field is required.
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    SendAuthError(res, std::string("INVALID_ARGUMENT : Field \"") + name + "\" must be a string");
    *bad = true;
    return std::nullopt;
  }
  return it->get<std::string>();
}

// Runs a handler so that nothing it throws escapes into the server.
template <typename F>
httplib::Server::Handler Guarded(F handler) {
  // Any exception, including ones not derived from std::exception, becomes a 500 INTERNAL_ERROR
  // response instead of reaching the server.
  return [handler](const httplib::Request& req, httplib::Response& res) {
    try {
      handler(req, res);
    } catch (const std::exception& e) {
      std::cerr << "auth: handler failed: " << e.what() << "\n";
      SendAuthError(res, "INTERNAL_ERROR", 500);
    } catch (...) {
      SendAuthError(res, "INTERNAL_ERROR", 500);
    }
  };
}

// Timestamps go out as decimal strings; validSince is created_ms in whole seconds, so 1,234,567 ms
// gives "1234".
json UserResource(const UserInfo& u) {
  return {{"localId", u.uid},
          {"email", u.email},
          {"emailVerified", u.email_verified},
          {"providerUserInfo", json::array({{{"providerId", "password"},
                                             {"rawId", u.email},
                                             {"email", u.email},
                                             {"federatedId", u.email}}})},
          {"validSince", std::to_string(u.created_ms / 1000)},
          {"createdAt", std::to_string(u.created_ms)},
          {"lastLoginAt", std::to_string(u.last_login_ms)}};
}

// --- The secret -----------------------------------------------------------------------------

Result<JwtSecret> LoadOrCreateSecret(const std::filesystem::path& path) {
  JwtSecret secret;
  // O_EXCL makes creation fail if the file already exists, so only one start generates a secret,
  // and mode 0600 limits it to the owner.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    randombytes_buf(secret.data(), secret.size());
    // The whole secret must be written and flushed by fsync before it is returned for use.
    const bool ok =
        ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size()) &&
        ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
      // Removing a partly written file lets the next start create a fresh secret instead of
      // failing the size check below.
      std::filesystem::remove(path);
      return Status(StatusCode::kIo, "cannot write " + path.string());
    }
    return secret;
  }
  // EEXIST is the only error that falls through to reading the existing secret; any other is
  // returned as kIo.
  if (errno != EEXIST) {
    return Status(StatusCode::kIo, "cannot create " + path.string() + ": " + std::strerror(errno));
  }
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return Status(StatusCode::kIo, "cannot read " + path.string() + ": " + std::strerror(errno));
  }
  char extra;
  // The first read must fill the secret exactly and the second must hit end of file, so both short
  // files and files with trailing bytes are refused.
  const bool ok = ::read(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size()) &&
                  ::read(fd, &extra, 1) == 0;
  ::close(fd);
  if (!ok) {
    return Status(StatusCode::kFailedPrecondition,
                  path.string() + " is not a 32-byte secret; remove it to start over");
  }
  return secret;
}

}  // namespace

// --- Construction -------------------------------------------------------------------------

AuthService::AuthService(sqlite3* db, std::filesystem::path data_dir, AuthOptions options,
                         JwtSecret secret)
    : db_(db),
      data_dir_(std::move(data_dir)),
      options_(std::move(options)),
      secret_(secret),
      failed_sign_ins_(options_.max_failed_sign_ins, options_.rate_window_s * 1000),
      verification_mails_(options_.max_verification_mails, options_.rate_window_s * 1000) {}

// sqlite3_close_v2 defers the actual close until any statements still open are finalized.
AuthService::~AuthService() { sqlite3_close_v2(db_); }

Result<std::unique_ptr<AuthService>> AuthService::Open(const std::filesystem::path& data_dir,
                                                       AuthOptions options) {
  // sodium_init must succeed before any randombytes or crypto_pwhash call, here or in the methods.
  if (sodium_init() < 0) return Status(StatusCode::kInternal, "libsodium failed to start");
  // When no clock is supplied, now_ms reads wall-clock milliseconds since the Unix epoch.
  if (!options.now_ms) {
    options.now_ms = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
  }
  std::error_code ec;
  // Creating data_dir/outbox also creates data_dir, which the secret file and the database need
  // next.
  std::filesystem::create_directories(data_dir / "outbox", ec);
  if (ec)
    return Status(StatusCode::kIo, "cannot create " + data_dir.string() + ": " + ec.message());
  Result<JwtSecret> secret = LoadOrCreateSecret(data_dir / "auth-secret");
  if (!secret.ok()) return secret.status();

  // If this fails, a secret created just before stays on disk and is read back by the next Open.
  Result<sqlite3*> db = sqlite::OpenDatabase(data_dir / "kelvra.db", kSchema, "auth tables");
  if (!db.ok()) return db.status();
  return std::unique_ptr<AuthService>(new AuthService(*db, data_dir, std::move(options), *secret));
}

// --- Accounts -------------------------------------------------------------------------------

Result<std::string> AuthService::HashPassword(std::string_view password) {
  // crypto_pwhash_STRBYTES is the largest encoded length including the terminating NUL; the resize
  // below trims to the actual string.
  std::string hash(crypto_pwhash_STRBYTES, '\0');
  // The hash runs while holding a hash_slots_ slot, which is released before rc is checked, so
  // every path gives it back.
  hash_slots_.acquire();
  const int rc =
      crypto_pwhash_str(hash.data(), password.data(), password.size(),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
  hash_slots_.release();
  if (rc != 0) return Status(StatusCode::kInternal, "password hashing ran out of memory");
  hash.resize(std::strlen(hash.c_str()));
  return hash;
}

bool AuthService::PasswordMatches(const std::string& hash, std::string_view password) {
  hash_slots_.acquire();
  // crypto_pwhash_str_verify reads its parameters from the stored string, so hashes made with
  // other limits still verify.
  const bool ok = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
  hash_slots_.release();
  return ok;
}

Result<UserInfo> AuthService::InsertUser(std::string_view email, std::string_view password,
                                         bool email_verified) {
  // The slow hash runs before db_mu_ is taken, so other requests can use the database meanwhile.
  Result<std::string> hash = HashPassword(password);
  if (!hash.ok()) return hash.status();
  const int64_t now = NowMs();
  // The address is lowercased here, so callers may pass any ASCII case; created and last-login
  // times start equal.
  UserInfo user{RandomUid(), Lower(email), email_verified, now, now};
  std::lock_guard lock(db_mu_);
  sqlite::Statement s(
      db_,
      "INSERT INTO auth_users(uid, email, password_hash, email_verified, created_ms, "
      "last_login_ms) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  s.Bind(1, user.uid).Bind(2, user.email).Bind(3, *hash).Bind(4, int64_t{email_verified});
  s.Bind(5, user.created_ms).Bind(6, user.last_login_ms);
  if (s.Step() != SQLITE_DONE) {
    // A clash on the UNIQUE email column surfaces as a constraint violation and becomes
    // kAlreadyExists, which HandleSignUp turns into EMAIL_EXISTS.
    if (s.IsConstraintViolation()) {
      return Status(StatusCode::kAlreadyExists, "the e-mail address is already in use");
    }
    return s.Error("adding a user");
  }
  return user;
}

Result<UserInfo> AuthService::CreateUser(std::string_view email, std::string_view password,
                                         bool email_verified) {
  // Applies the same rules HandleSignUp enforces, but reports them as Status values instead of
  // HTTP answers.
  if (!IsValidEmail(email)) return Status::InvalidArgument("not a valid e-mail address");
  if (CharCount(password) < kMinPasswordChars) {
    return Status::InvalidArgument("the password must be at least 6 characters");
  }
  return InsertUser(email, password, email_verified);
}

Status AuthService::SetEmailVerified(std::string_view email, bool verified) {
  std::lock_guard lock(db_mu_);
  sqlite::Statement s(db_, "UPDATE auth_users SET email_verified = ?1 WHERE email = ?2");
  s.Bind(1, int64_t{verified}).Bind(2, Lower(email));
  if (s.Step() != SQLITE_DONE) return s.Error("updating a user");
  // sqlite3_changes reports rows touched by the UPDATE just run; zero means no account has that
  // lowercased address.
  if (sqlite3_changes(db_) == 0) return Status::NotFound("no user with that e-mail address");
  return Status::Ok();
}

Status AuthService::DeleteUser(std::string_view uid) {
  std::lock_guard lock(db_mu_);
  // BEGIN IMMEDIATE takes the write lock before the first delete, so the three deletes commit or
  // roll back together.
  if (Status s = sqlite::Exec(db_, "BEGIN IMMEDIATE", "auth"); !s.ok()) return s;
  bool found = false;
  Status result;
  for (const char* sql :
       {"DELETE FROM auth_users WHERE uid = ?1", "DELETE FROM auth_refresh_tokens WHERE uid = ?1",
        "DELETE FROM auth_oob_codes WHERE uid = ?1"}) {
    sqlite::Statement s(db_, sql);
    s.Bind(1, uid);
    if (s.Step() != SQLITE_DONE) {
      result = s.Error("deleting a user");
      break;
    }
    // found turns true if any of the three deletes removed a row, so leftover tokens or codes of
    // an already removed user still count.
    if (!found) found = sqlite3_changes(db_) > 0;
  }
  if (result.ok() && !found) result = Status::NotFound("no user with that uid");
  (void)sqlite::Exec(db_, result.ok() ? "COMMIT" : "ROLLBACK", "auth");
  return result;
}

Result<std::vector<UserInfo>> AuthService::ListUsers() const {
  std::lock_guard lock(db_mu_);
  sqlite::Statement s(
      db_, (std::string("SELECT ") + kUserColumns + " FROM auth_users ORDER BY email").c_str());
  std::vector<UserInfo> users;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) users.push_back(ReadUser(s));
  if (rc != SQLITE_DONE) return s.Error("listing users");
  return users;
}

// where is pasted into the SQL and must bind its key as ?1; the callers shown pass fixed text.
// Returns the first match, NotFound when there is none, or the statement error.
Result<UserInfo> AuthService::FindBy(const char* where, std::string_view key) const {
  std::lock_guard lock(db_mu_);
  sqlite::Statement s(
      db_, (std::string("SELECT ") + kUserColumns + " FROM auth_users WHERE " + where).c_str());
  s.Bind(1, key);
  const int rc = s.Step();
  if (rc == SQLITE_ROW) return ReadUser(s);
  if (rc == SQLITE_DONE) return Status::NotFound("no such user");
  return s.Error("finding a user");
}

Result<UserInfo> AuthService::FindByEmail(std::string_view email) const {
  // Lowercased to match how InsertUser stores addresses.
  return FindBy("email = ?1", Lower(email));
}

Result<UserInfo> AuthService::FindByUid(std::string_view uid) const {
  return FindBy("uid = ?1", uid);
}

// --- Tokens ---------------------------------------------------------------------------------

std::string AuthService::MintIdToken(const UserInfo& user, int64_t auth_time_s) const {
  // iat and exp are in seconds: with id_token_lifetime_s 3600 and NowMs 5,000,000, iat is 5000 and
  // exp is 8600.
  const int64_t now_s = NowMs() / 1000;
  // iss and aud must match what CheckIdToken compares, or every minted token fails as
  // kWrongAudience.
  const json claims = {
      {"iss", "https://securetoken.google.com/" + options_.project_id},
      {"aud", options_.project_id},
      {"auth_time", auth_time_s},
      {"user_id", user.uid},
      {"sub", user.uid},
      {"iat", now_s},
      {"exp", now_s + options_.id_token_lifetime_s},
      {"email", user.email},
      {"email_verified", user.email_verified},
      {"firebase",
       {{"identities", {{"email", json::array({user.email})}}}, {"sign_in_provider", "password"}}}};
  // Signed with secret_ from auth-secret, so tokens stay valid across restarts that reuse that
  // file.
  return SignJwt(claims, secret_);
}

Result<AuthService::Tokens> AuthService::StartSession(const UserInfo& user) {
  // auth_time_s is stored with the refresh token, so HandleRefresh keeps the original sign-in time
  // in later ID tokens.
  const int64_t auth_time_s = NowMs() / 1000;
  Tokens tokens{MintIdToken(user, auth_time_s), RandomToken(32)};
  std::lock_guard lock(db_mu_);
  sqlite::Statement s(
      db_, "INSERT INTO auth_refresh_tokens(token_hash, uid, auth_time_s) VALUES(?1, ?2, ?3)");
  // Only the hash is stored; the plain refresh token leaves only in the returned Tokens. Each
  // session adds its own row, so one user may hold many tokens.
  s.Bind(1, HashForLookup(tokens.refresh_token)).Bind(2, user.uid).Bind(3, auth_time_s);
  if (s.Step() != SQLITE_DONE) return s.Error("storing a refresh token");
  return tokens;
}

AuthService::TokenCheck AuthService::CheckIdToken(std::string_view jwt) const {
  TokenCheck check;
  OpenedJwt opened = OpenJwt(jwt, secret_);
  // Only a bad signature is singled out; every other OpenJwt problem leaves check.problem at its
  // default.
  if (opened.problem == JwtProblem::kBadSignature) check.problem = TokenProblem::kBadSignature;
  if (opened.problem != JwtProblem::kNone) return check;
  const json& c = opened.claims;
  const auto str = [&c](const char* k) {
    const auto it = c.find(k);
    return it != c.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const auto num = [&c](const char* k) -> std::optional<int64_t> {
    const auto it = c.find(k);
    if (it == c.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
  };
  const std::optional<int64_t> exp = num("exp");
  const std::string uid = str("sub");
  const auto verified = c.find("email_verified");
  // A missing or wrongly typed exp, sub or email_verified makes the token unusable, with the
  // default problem.
  if (!exp || uid.empty() || verified == c.end() || !verified->is_boolean()) return check;
  if (str("aud") != options_.project_id ||
      str("iss") != "https://securetoken.google.com/" + options_.project_id) {
    check.problem = TokenProblem::kWrongAudience;
    return check;
  }
  // exp is in seconds and NowMs in milliseconds: exp 1700 means 1,700,000 ms, and a token checked
  // at exactly that moment is already expired.
  if (*exp * 1000 <= NowMs()) {
    check.problem = TokenProblem::kExpired;
    return check;
  }
  // The database is consulted last, so a deleted account rejects tokens that are still signed and
  // unexpired; storage errors go to check.failure, not to problem.
  Result<UserInfo> user = FindByUid(uid);
  if (!user.ok()) {
    if (user.status().IsNotFound()) {
      check.problem = TokenProblem::kUserGone;
    } else {
      check.failure = user.status();
    }
    return check;
  }
  // email and email_verified come from the token's claims, not the current row, so they show the
  // account as it was when the token was minted.
  check.identity = Identity{uid, str("email"), verified->get<bool>()};
  return check;
}

Result<Identity> AuthService::VerifyIdToken(std::string_view jwt) const {
  TokenCheck check = CheckIdToken(jwt);
  // A valid token wins, and a storage failure passes through unchanged; every other outcome
  // becomes kPermissionDenied with a readable reason.
  if (check.identity) return *std::move(check.identity);
  if (!check.failure.ok()) return check.failure;
  const char* why = "malformed";
  switch (check.problem) {
    case TokenProblem::kMalformed:
      why = "malformed";
      break;
    case TokenProblem::kBadSignature:
      why = "bad signature";
      break;
    case TokenProblem::kWrongAudience:
      why = "issued for another project";
      break;
    case TokenProblem::kExpired:
      why = "expired";
      break;
    case TokenProblem::kUserGone:
      why = "the user no longer exists";
      break;
  }
  return Status(StatusCode::kPermissionDenied, std::string("invalid token: ") + why);
}

Result<std::optional<Identity>> AuthService::VerifyAuthorization(
    std::string_view header_value) const {
  while (!header_value.empty() && header_value.front() == ' ') header_value.remove_prefix(1);
  while (!header_value.empty() && header_value.back() == ' ') header_value.remove_suffix(1);
  // Only spaces are trimmed. An empty or all-space header means no credentials and yields ok with
  // an empty optional, which is not an error.
  if (header_value.empty()) return std::optional<Identity>();
  const size_t space = header_value.find(' ');
  // The scheme is case-insensitive: "Bearer x", "bearer x" and "Firebase x" all pass x on, while
  // "Bearer" alone has no space and is refused.
  const std::string scheme = Lower(header_value.substr(0, space));
  if (space == std::string_view::npos || (scheme != "bearer" && scheme != "firebase")) {
    return Status(StatusCode::kPermissionDenied,
                  "invalid token: expected \"Bearer <token>\" or \"Firebase <token>\"");
  }
  Result<Identity> identity = VerifyIdToken(header_value.substr(space + 1));
  if (!identity.ok()) return identity.status();
  return std::optional<Identity>(*std::move(identity));
}

// --- Verification mail ------------------------------------------------------------------------

Status AuthService::WriteVerificationMail(const UserInfo& user, std::string_view api_key) {
  // The code goes into the link in plain form but into auth_oob_codes only as its hash, so
  // HandleAction must hash what it receives.
  const std::string code = RandomToken(32);
  {
    std::lock_guard lock(db_mu_);
    sqlite::Statement s(
        db_,
        "INSERT INTO auth_oob_codes(code_hash, uid, email, expires_ms) VALUES(?1, ?2, ?3, ?4)");
    s.Bind(1, HashForLookup(code)).Bind(2, user.uid).Bind(3, user.email);
    // Expiry is fixed when the code is stored, kOobCodeLifetimeMs after now.
    s.Bind(4, NowMs() + kOobCodeLifetimeMs);
    if (s.Step() != SQLITE_DONE) return s.Error("storing a verification code");
  }
  std::string link = options_.public_base_url + "/emulator/action?mode=verifyEmail&oobCode=" + code;
  if (!api_key.empty()) {
    // The API key is query-encoded; an empty key is left out of the link.
    link += "&apiKey=" + httplib::detail::encode_query_param(std::string(api_key));
  }
  const std::filesystem::path path =
      data_dir_ / "outbox" / (std::to_string(NowMs()) + "-" + user.uid + "-verify.eml");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "To: " << user.email << "\r\n"
      << "Subject: Verify your email for Kelvra Perfumes\r\n"
      << "Content-Type: text/plain; charset=utf-8\r\n"
      << "\r\n"
      << "Hello,\r\n\r\n"
      << "Follow this link to verify your email address:\r\n\r\n"
      << link << "\r\n\r\n"
      << "If you didn't ask to verify this address, you can ignore this email.\r\n";
  out.close();
  // Checked after close, so errors raised while flushing are caught too.
  if (!out) return Status(StatusCode::kIo, "cannot write " + path.string());
  // The link is the local stand-in for delivery; an operator follows it from the log.
  std::cerr << "auth: verification mail for " << user.email << ": " << link << "\n";
  return Status::Ok();
}

// --- Handlers -------------------------------------------------------------------------------

void AuthService::RegisterRoutes(httplib::Server& server) {
  // Each route gets its member function wrapped by Guarded, and the wrappers capture this, so the
  // service must outlive the server.
  const auto bind =
      [this](void (AuthService::*method)(const httplib::Request&, httplib::Response&)) {
        return Guarded([this, method](const httplib::Request& req, httplib::Response& res) {
          (this->*method)(req, res);
        });
      };
  // These paths copy the REST paths of the hosted identity service, so a client aimed at this
  // server can call them unchanged.
  const std::string base = "/identitytoolkit.googleapis.com/v1/accounts:";
  server.Post(base + "signUp", bind(&AuthService::HandleSignUp));
  server.Post(base + "signInWithPassword", bind(&AuthService::HandleSignIn));
  server.Post(base + "lookup", bind(&AuthService::HandleLookup));
  server.Post(base + "sendOobCode", bind(&AuthService::HandleSendOobCode));
  server.Post("/securetoken.googleapis.com/v1/token", bind(&AuthService::HandleRefresh));
  // The only GET route; it serves the links that WriteVerificationMail writes.
  server.Get("/emulator/action", bind(&AuthService::HandleAction));
}

namespace {

// The e-mail and password of a signUp/signInWithPassword body, or nullopt after answering.
struct Credentials {
  std::string email;
  std::string password;
};
std::optional<Credentials> ReadCredentials(const httplib::Request& req, httplib::Response& res) {
  // Both fields are read before bad is checked, so a non-string in either one stops the request
  // with INVALID_ARGUMENT.
  std::optional<json> body = ParseBody(req, res);
  if (!body) return std::nullopt;
  bool bad = false;
  std::optional<std::string> email = StringField(*body, "email", res, &bad);
  std::optional<std::string> password = StringField(*body, "password", res, &bad);
  if (bad) return std::nullopt;
  // Answers come in order: bad JSON or non-string fields, then INVALID_EMAIL for a missing or
  // malformed address, then MISSING_PASSWORD for a missing or empty one.
  if (!email || !IsValidEmail(*email)) {
    SendAuthError(res, "INVALID_EMAIL");
    return std::nullopt;
  }
  if (!password || password->empty()) {
    SendAuthError(res, "MISSING_PASSWORD");
    return std::nullopt;
  }
  // Lowercased here, so the rate-limit key and the lookup in HandleSignIn see one spelling per
  // address.
  return Credentials{Lower(*email), *std::move(password)};
}

}  // namespace

void AuthService::HandleSignUp(const httplib::Request& req, httplib::Response& res) {
  std::optional<Credentials> cred = ReadCredentials(req, res);
  if (!cred) return;
  // Length is counted in characters, so "héllo" (6 bytes, 5 characters) is still refused.
  if (CharCount(cred->password) < kMinPasswordChars) return SendAuthError(res, kWeakPassword);
  // New accounts start unverified; InsertUser lowercases again, which leaves the already lowercase
  // address unchanged.
  Result<UserInfo> user = InsertUser(cred->email, cred->password, false);
  if (!user.ok()) {
    if (user.status().code() == StatusCode::kAlreadyExists)
      return SendAuthError(res, "EMAIL_EXISTS");
    return SendInternal(res, user.status());
  }
  // The account already exists here, so a failure to start the session answers 500 but keeps the
  // user.
  Result<Tokens> tokens = StartSession(*user);
  if (!tokens.ok()) return SendInternal(res, tokens.status());
  SendJson(res, {{"kind", "identitytoolkit#SignupNewUserResponse"},
                 {"localId", user->uid},
                 {"email", user->email},
                 {"idToken", tokens->id_token},
                 {"refreshToken", tokens->refresh_token},
                 {"expiresIn", std::to_string(options_.id_token_lifetime_s)}});
}

void AuthService::HandleSignIn(const httplib::Request& req, httplib::Response& res) {
  std::optional<Credentials> cred = ReadCredentials(req, res);
  if (!cred) return;
  // Every attempt counts until one succeeds, so guessing stops after the limit.
  if (!failed_sign_ins_.Admit(cred->email, NowMs())) return SendAuthError(res, kTooManyAttempts);
  std::string hash;
  UserInfo user;
  {
    std::lock_guard lock(db_mu_);
    // password_hash is appended after kUserColumns, so it is column 5 and ReadUser's indexes 0–4
    // still line up.
    sqlite::Statement s(db_, (std::string("SELECT ") + kUserColumns +
                              ", password_hash FROM auth_users WHERE email = ?1")
                                 .c_str());
    s.Bind(1, cred->email);
    const int rc = s.Step();
    if (rc == SQLITE_DONE) return SendAuthError(res, "EMAIL_NOT_FOUND");
    if (rc != SQLITE_ROW) return SendInternal(res, s.Error("finding a user"));
    user = ReadUser(s);
    hash = s.Text(5);
  }
  // The hash is checked after db_mu_ is released, so the slow verify never blocks other database
  // users.
  if (!PasswordMatches(hash, cred->password)) return SendAuthError(res, "INVALID_PASSWORD");
  // Only a correct password clears the count for this address.
  failed_sign_ins_.Clear(cred->email);
  // The stored last_login_ms and the returned user get the same time.
  user.last_login_ms = NowMs();
  {
    std::lock_guard lock(db_mu_);
    sqlite::Statement s(db_, "UPDATE auth_users SET last_login_ms = ?1 WHERE uid = ?2");
    s.Bind(1, user.last_login_ms).Bind(2, user.uid);
    if (s.Step() != SQLITE_DONE) return SendInternal(res, s.Error("recording a sign-in"));
  }
  Result<Tokens> tokens = StartSession(user);
  if (!tokens.ok()) return SendInternal(res, tokens.status());
  SendJson(res, {{"kind", "identitytoolkit#VerifyPasswordResponse"},
                 {"localId", user.uid},
                 {"email", user.email},
                 {"displayName", ""},
                 {"registered", true},
                 {"idToken", tokens->id_token},
                 {"refreshToken", tokens->refresh_token},
                 {"expiresIn", std::to_string(options_.id_token_lifetime_s)}});
}

namespace {

// The idToken of an accounts:* body, or nullopt after answering.
std::optional<std::string> ReadIdToken(const json& body, httplib::Response& res) {
  // A non-string idToken gets INVALID_ARGUMENT; a missing, null or empty one gets
  // MISSING_ID_TOKEN.
  bool bad = false;
  std::optional<std::string> token = StringField(body, "idToken", res, &bad);
  if (bad) return std::nullopt;
  if (!token || token->empty()) {
    SendAuthError(res, "MISSING_ID_TOKEN");
    return std::nullopt;
  }
  return token;
}

}  // namespace

std::optional<std::string> AuthService::UidOfIdToken(const json& body,
                                                     httplib::Response& res) const {
  std::optional<std::string> token = ReadIdToken(body, res);
  if (!token) return std::nullopt;
  // Maps the check to wire codes: a storage failure gives 500, expiry TOKEN_EXPIRED, and a removed
  // account USER_NOT_FOUND; malformed, badly signed or foreign tokens all give INVALID_ID_TOKEN.
  TokenCheck c = CheckIdToken(*token);
  if (c.identity) return c.identity->uid;
  if (!c.failure.ok()) {
    SendInternal(res, c.failure);
  } else if (c.problem == TokenProblem::kExpired) {
    SendAuthError(res, "TOKEN_EXPIRED");
  } else if (c.problem == TokenProblem::kUserGone) {
    SendAuthError(res, "USER_NOT_FOUND");
  } else {
    SendAuthError(res, "INVALID_ID_TOKEN");
  }
  return std::nullopt;
}

void AuthService::HandleLookup(const httplib::Request& req, httplib::Response& res) {
  std::optional<json> body = ParseBody(req, res);
  if (!body) return;
  std::optional<std::string> uid = UidOfIdToken(*body, res);
  if (!uid) return;
  // The account is read again for its current fields, since the token's claims may be older.
  Result<UserInfo> found = FindByUid(*uid);
  if (!found.ok()) {
    if (found.status().IsNotFound()) return SendAuthError(res, "USER_NOT_FOUND");
    return SendInternal(res, found.status());
  }
  SendJson(res, {{"kind", "identitytoolkit#GetAccountInfoResponse"},
                 {"users", json::array({UserResource(*found)})}});
}

void AuthService::HandleSendOobCode(const httplib::Request& req, httplib::Response& res) {
  std::optional<json> body = ParseBody(req, res);
  if (!body) return;
  bool bad = false;
  std::optional<std::string> type = StringField(*body, "requestType", res, &bad);
  if (bad) return;
  // A missing requestType is nullopt and so also fails this comparison.
  if (type != "VERIFY_EMAIL") {
    return SendAuthError(res, "INVALID_ARGUMENT : Only requestType VERIFY_EMAIL is supported");
  }
  std::optional<std::string> uid = UidOfIdToken(*body, res);
  if (!uid) return;
  Result<UserInfo> user = FindByUid(*uid);
  if (!user.ok()) {
    if (user.status().IsNotFound()) return SendAuthError(res, "USER_NOT_FOUND");
    return SendInternal(res, user.status());
  }
  // Limited per uid and only after the token check, so a request without a valid token never uses
  // up a user's allowance.
  if (!verification_mails_.Admit(user->uid, NowMs())) return SendAuthError(res, kTooManyAttempts);
  // The API key comes from the key query parameter, not the JSON body.
  if (Status s = WriteVerificationMail(*user, req.get_param_value("key")); !s.ok()) {
    return SendInternal(res, s);
  }
  SendJson(res,
           {{"kind", "identitytoolkit#GetOobConfirmationCodeResponse"}, {"email", user->email}});
}

void AuthService::HandleRefresh(const httplib::Request& req, httplib::Response& res) {
  httplib::Params form;
  // rfind at position 0 tests for a prefix, so "application/json; charset=utf-8" also counts as
  // JSON; any other type is parsed as a URL-encoded form.
  if (req.get_header_value("Content-Type").rfind("application/json", 0) == 0) {
    json body = json::parse(req.body, nullptr, false);
    if (body.is_object()) {
      // Only string values are copied, so a non-string grant_type or refresh_token reads as absent
      // below.
      for (const char* key : {"grant_type", "refresh_token"}) {
        if (body.contains(key) && body[key].is_string())
          form.emplace(key, body[key].get<std::string>());
      }
    }
  } else {
    httplib::detail::parse_query_text(req.body, form);
  }
  const auto field = [&form](const char* key) {
    const auto it = form.find(key);
    return it == form.end() ? std::string() : it->second;
  };
  if (field("grant_type") != "refresh_token") return SendAuthError(res, "INVALID_GRANT_TYPE");
  const std::string refresh_token = field("refresh_token");
  if (refresh_token.empty()) return SendAuthError(res, "MISSING_REFRESH_TOKEN");
  std::string uid;
  int64_t auth_time_s = 0;
  {
    std::lock_guard lock(db_mu_);
    sqlite::Statement s(db_,
                        "SELECT uid, auth_time_s FROM auth_refresh_tokens WHERE token_hash = ?1");
    // Looked up by hash, matching what StartSession stored.
    s.Bind(1, HashForLookup(refresh_token));
    const int rc = s.Step();
    if (rc == SQLITE_DONE) return SendAuthError(res, "INVALID_REFRESH_TOKEN");
    if (rc != SQLITE_ROW) return SendInternal(res, s.Error("finding a refresh token"));
    uid = s.Text(0);
    auth_time_s = s.Int(1);
  }
  // The token row is checked first, so an unknown token gives INVALID_REFRESH_TOKEN, and a row
  // whose account is gone gives USER_NOT_FOUND.
  Result<UserInfo> user = FindByUid(uid);
  if (!user.ok()) {
    if (user.status().IsNotFound()) return SendAuthError(res, "USER_NOT_FOUND");
    return SendInternal(res, user.status());
  }
  // Minted from the account as it is now, so a verified address shows in the new claims.
  const std::string id_token = MintIdToken(*user, auth_time_s);
  // The same refresh token is sent back and stays usable; the new ID token appears under both
  // access_token and id_token.
  SendJson(res, {{"access_token", id_token},
                 {"expires_in", std::to_string(options_.id_token_lifetime_s)},
                 {"refresh_token", refresh_token},
                 {"id_token", id_token},
                 {"token_type", "Bearer"},
                 {"user_id", user->uid},
                 {"project_id", options_.project_id}});
}

void AuthService::HandleAction(const httplib::Request& req, httplib::Response& res) {
  // title and text go into the HTML unescaped, so only fixed text or escaped values may be passed,
  // as with the address at the end.
  const auto page = [&res](int status, const std::string& title, const std::string& text) {
    res.status = status;
    res.set_content("<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title +
                        "</title></head><body><h1>" + title + "</h1><p>" + text +
                        "</p></body></html>",
                    "text/html; charset=utf-8");
  };
  const std::string mode = req.get_param_value("mode");
  const std::string code = req.get_param_value("oobCode");
  // Anything but a verifyEmail link with a nonempty code is refused before the database is
  // touched.
  if (mode != "verifyEmail" || code.empty()) {
    return page(400, "Invalid link", "This link is not a verification link.");
  }
  const std::string failed_text = "This verification link is invalid, expired or already used.";
  std::string email;
  {
    std::lock_guard lock(db_mu_);
    // Consumed in one statement, so two clicks cannot both succeed.
    sqlite::Statement s(
        db_, "DELETE FROM auth_oob_codes WHERE code_hash = ?1 RETURNING uid, email, expires_ms");
    // Hashed the same way WriteVerificationMail stored it.
    s.Bind(1, HashForLookup(code));
    const int rc = s.Step();
    if (rc != SQLITE_ROW) {
      // Storage errors are logged, but the visitor sees the same 400 as for an unknown code.
      if (rc != SQLITE_DONE) std::cerr << "auth: " << s.Error("using a code").ToString() << "\n";
      return page(400, "Verification failed", failed_text);
    }
    const std::string uid = s.Text(0);
    email = s.Text(1);
    const int64_t expires_ms = s.Int(2);
    // code_hash is the primary key, so at most one row comes back; this second Step lets the
    // DELETE finish.
    if (s.Step() != SQLITE_DONE) return page(500, "Verification failed", "Please try again.");
    // The expiry check comes after the delete, so an expired code is removed as well and cannot be
    // tried again.
    if (expires_ms <= NowMs()) return page(400, "Verification failed", failed_text);
    sqlite::Statement u(db_,
                        "UPDATE auth_users SET email_verified = 1 WHERE uid = ?1 AND email = ?2");
    u.Bind(1, uid).Bind(2, email);
    if (u.Step() != SQLITE_DONE) return page(500, "Verification failed", "Please try again.");
    if (sqlite3_changes(db_) == 0) return page(400, "Verification failed", failed_text);
  }
  page(200, "Your email has been verified",
       "You can now sign in with your new account (" + EscapeHtml(email) + ").");
}

}  // namespace kelvra::auth
