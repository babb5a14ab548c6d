// E-mail/password accounts for the local backend, answering the Firebase Auth REST calls the
// JS SDK makes (identitytoolkit accounts:*, securetoken refresh) and minting HS256-signed ID
// tokens that the Firestore, Functions and Storage modules verify with VerifyIdToken.
//
// State lives in data_dir: the tables auth_* in kelvra.db, the signing secret in auth-secret
// and the verification mails in outbox/. Passwords are stored as Argon2id hashes; refresh
// tokens and verification codes as SHA-256 hashes. Nothing secret is ever logged.
#ifndef KELVRA_BACKEND_AUTH_AUTH_SERVICE_H_
#define KELVRA_BACKEND_AUTH_AUTH_SERVICE_H_

#include <httplib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

#include "backend/auth/rate_limiter.h"
#include "common/status.h"

struct sqlite3;

namespace kelvra::auth {

// Who a verified ID token speaks for. email_verified is the token's claim, i.e. the state
// when the token was minted.
struct Identity {
  std::string uid;
  std::string email;
  bool email_verified = false;
};

struct UserInfo {
  std::string uid;
  std::string email;
  bool email_verified = false;
  int64_t created_ms = 0;
  int64_t last_login_ms = 0;
};

struct AuthOptions {
  std::string project_id = "kelvra-perfumes";
  std::string public_base_url;  // e.g. "http://127.0.0.1:8787": for the link in mails
  int64_t id_token_lifetime_s = 3600;
  int max_failed_sign_ins = 5;     // per e-mail within the window, then TOO_MANY_ATTEMPTS
  int max_verification_mails = 5;  // per account within the window
  int64_t rate_window_s = 300;
  std::function<int64_t()> now_ms;  // clock, injectable for tests; default system clock
};

class AuthService {
 public:
  // Opens (creating when missing) data_dir, its auth_* tables, data_dir/auth-secret (32
  // random bytes, mode 0600, reused afterwards) and data_dir/outbox/.
  static Result<std::unique_ptr<AuthService>> Open(const std::filesystem::path& data_dir,
                                                   AuthOptions options);
  ~AuthService();
  AuthService(const AuthService&) = delete;
  AuthService& operator=(const AuthService&) = delete;

  // Registers, on paths the SDK uses once connectAuthEmulator points at this server:
  //   POST /identitytoolkit.googleapis.com/v1/accounts:signUp | :signInWithPassword |
  //        :lookup | :sendOobCode (VERIFY_EMAIL only)
  //   POST /securetoken.googleapis.com/v1/token  (form: grant_type=refresh_token&refresh_token=)
  //   GET  /emulator/action?mode=verifyEmail&oobCode=...  (the link in the verification mail)
  // Errors are 400 {"error":{"code":400,"message":"<CODE>[ : text]","errors":[...]}}.
  // The service must outlive the server.
  void RegisterRoutes(httplib::Server& server);

  // The value of an Authorization header, "Bearer <jwt>" or "Firebase <jwt>". nullopt when
  // the value is empty (signed out); kPermissionDenied "invalid token: ..." when it is
  // malformed, badly signed, expired, or its user no longer exists.
  Result<std::optional<Identity>> VerifyAuthorization(std::string_view header_value) const;
  // Same checks for a bare JWT.
  Result<Identity> VerifyIdToken(std::string_view jwt) const;

  // Operator commands. CreateUser answers kAlreadyExists for a taken address and
  // kInvalidArgument for a bad address or a password shorter than 6 characters.
  Result<UserInfo> CreateUser(std::string_view email, std::string_view password,
                              bool email_verified);
  Status SetEmailVerified(std::string_view email, bool verified);
  // Removes the account and its refresh tokens; its ID tokens stop verifying.
  Status DeleteUser(std::string_view uid);
  Result<std::vector<UserInfo>> ListUsers() const;
  Result<UserInfo> FindByEmail(std::string_view email) const;
  Result<UserInfo> FindByUid(std::string_view uid) const;

 private:
  enum class TokenProblem { kMalformed, kBadSignature, kWrongAudience, kExpired, kUserGone };
  struct TokenCheck {
    std::optional<Identity> identity;  // set when the token is good
    TokenProblem problem = TokenProblem::kMalformed;
    Status failure;  // a storage failure, distinct from a bad token
  };
  struct Tokens {
    std::string id_token;
    std::string refresh_token;
  };

  AuthService(sqlite3* db, std::filesystem::path data_dir, AuthOptions options,
              std::array<uint8_t, 32> secret);

  int64_t NowMs() const { return options_.now_ms(); }
  TokenCheck CheckIdToken(std::string_view jwt) const;
  std::string MintIdToken(const UserInfo& user, int64_t auth_time_s) const;
  Result<Tokens> StartSession(const UserInfo& user);
  Result<UserInfo> InsertUser(std::string_view email, std::string_view password,
                              bool email_verified);
  Result<UserInfo> FindBy(const char* sql, std::string_view key) const;
  Result<std::string> HashPassword(std::string_view password);
  bool PasswordMatches(const std::string& hash, std::string_view password);
  // The uid an accounts:* body's idToken speaks for, or nullopt after answering the error.
  std::optional<std::string> UidOfIdToken(const nlohmann::json& body, httplib::Response& res) const;
  Status WriteVerificationMail(const UserInfo& user, std::string_view api_key);

  void HandleSignUp(const httplib::Request& req, httplib::Response& res);
  void HandleSignIn(const httplib::Request& req, httplib::Response& res);
  void HandleLookup(const httplib::Request& req, httplib::Response& res);
  void HandleSendOobCode(const httplib::Request& req, httplib::Response& res);
  void HandleRefresh(const httplib::Request& req, httplib::Response& res);
  void HandleAction(const httplib::Request& req, httplib::Response& res);

  sqlite3* db_;
  mutable std::mutex db_mu_;  // one connection, shared by the server's threads
  const std::filesystem::path data_dir_;
  AuthOptions options_;
  const std::array<uint8_t, 32> secret_;
  // Argon2id takes ~64 MiB and ~0.1 s per call; cap how many run at once.
  std::counting_semaphore<8> hash_slots_{2};
  RateLimiter failed_sign_ins_;
  RateLimiter verification_mails_;
};

}  // namespace kelvra::auth

#endif  // KELVRA_BACKEND_AUTH_AUTH_SERVICE_H_
