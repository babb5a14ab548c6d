/*
 * Drives a real AuthService through HTTP, the way the SDK does, against a fresh scratch directory
 * and a local server for each test. The fixture opens the service with an injected clock,
 * registers its routes and only then starts the server, because TestServer needs routes in place
 * before Start. Time moves only when a test adds to now_ms_, so token times, login times, mail
 * file names and rate-limit windows can be asserted exactly. Helpers wrap the accounts:* and
 * securetoken calls, and read verification codes back out of the outbox files the service writes.
 */
#include "backend/auth/auth_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>

#include "backend/auth/jwt.h"
#include "backend/auth/test_server.h"

namespace kelvra::auth {
namespace {

using nlohmann::json;

// Fixed start time in milliseconds; expected values are derived from it, e.g. iat is kStartMs /
// 1000 and createdAt is its decimal string.
constexpr int64_t kStartMs = 1'760'000'000'000;

class AuthServiceTest : public ::testing::Test {
 protected:
  // The clock lambda reads now_ms_ atomically because the server's threads call it while the test
  // thread advances it.
  void SetUp() override {
    AuthOptions options;
    options.public_base_url = "http://127.0.0.1:8787";
    options.now_ms = [this] { return now_ms_.load(); };
    auto opened = AuthService::Open(dir_.path(), options);
    ASSERT_TRUE(opened.ok()) << opened.status().ToString();
    auth_ = std::move(opened).value();
    auth_->RegisterRoutes(server_.server());
    server_.Start();
  }

  struct Answer {
    int status = 0;
    json body;
  };
  // A transport failure yields status 0 and a null body; a non-JSON reply parses to a discarded
  // value instead of throwing, since exceptions are switched off in json::parse.
  Answer Call(const std::string& method, const std::string& body) {
    auto res = server_.Client().Post(
        "/identitytoolkit.googleapis.com/v1/accounts:" + method + "?key=test-key", body,
        "application/json");
    if (!res) return {};
    return {res->status, json::parse(res->body, nullptr, false)};
  }
  Answer Call(const std::string& method, const json& body) { return Call(method, body.dump()); }
  // The token endpoint takes a form-encoded body rather than JSON, so the caller passes the raw
  // form string.
  Answer Refresh(const std::string& form) {
    auto res = server_.Client().Post("/securetoken.googleapis.com/v1/token?key=test-key", form,
                                     "application/x-www-form-urlencoded");
    if (!res) return {};
    return {res->status, json::parse(res->body, nullptr, false)};
  }
  // The default password passes the 6-character minimum; EXPECT rather than ASSERT lets the body
  // come back even on failure so the test can go on.
  json SignUp(const std::string& email, const std::string& password = "secret123") {
    Answer a = Call("signUp", json{{"email", email}, {"password", password}});
    EXPECT_EQ(a.status, 200) << a.body;
    return a.body;
  }
  // The oobCode of the newest verification mail in the outbox.
  std::string LastMailedCode() {
    // The newest mail is picked by comparing file names, which start with the millisecond clock
    // value, so tests bump the clock by 1 ms between mails to keep names distinct and ordered;
    // with no match the code is "".
    std::filesystem::path newest;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path() / "outbox")) {
      if (newest.empty() || e.path().filename() > newest.filename()) newest = e.path();
    }
    std::ifstream in(newest);
    std::stringstream text;
    text << in.rdbuf();
    std::smatch m;
    const std::string mail = text.str();
    if (!std::regex_search(mail, m, std::regex("oobCode=([A-Za-z0-9_-]+)"))) return "";
    return m[1];
  }
  httplib::Result FollowLink(const std::string& query) {
    return server_.Client().Get("/emulator/action?" + query);
  }

  // Declared before the service so the clock exists before Open installs the lambda that reads it.
  std::atomic<int64_t> now_ms_{kStartMs};
  testing::TempDir dir_;
  testing::TestServer server_;
  std::unique_ptr<AuthService> auth_;
};

// Traces one account end to end: the address is lowercased, verification flips the stored flag
// while an earlier token keeps its claim, a refresh after 60 s mints a token carrying the new
// state, and a mixed-case sign-in finds the same uid and moves lastLoginAt.
TEST_F(AuthServiceTest, SignUpVerifyAndRefreshCarryTheCurrentState) {
  const json up = SignUp("Ann@Example.com");
  const std::string uid = up["localId"];
  EXPECT_TRUE(std::regex_match(uid, std::regex("[A-Za-z0-9]{28}")));
  EXPECT_EQ(up["email"], "ann@example.com");
  EXPECT_EQ(up["expiresIn"], "3600");
  const std::string id_token = up["idToken"];

  Answer lookup = Call("lookup", json{{"idToken", id_token}});
  ASSERT_EQ(lookup.status, 200) << lookup.body;
  const json& user = lookup.body["users"][0];
  EXPECT_EQ(user["localId"], uid);
  EXPECT_EQ(user["emailVerified"], false);
  EXPECT_EQ(user["providerUserInfo"][0]["providerId"], "password");
  EXPECT_EQ(user["createdAt"], std::to_string(kStartMs));
  EXPECT_EQ(user["lastLoginAt"], std::to_string(kStartMs));

  Answer sent = Call("sendOobCode", json{{"requestType", "VERIFY_EMAIL"}, {"idToken", id_token}});
  ASSERT_EQ(sent.status, 200) << sent.body;
  EXPECT_EQ(sent.body["email"], "ann@example.com");
  const std::string code = LastMailedCode();
  ASSERT_FALSE(code.empty());

  auto page = FollowLink("mode=verifyEmail&oobCode=" + code + "&apiKey=test-key");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("Your email has been verified"), std::string::npos);
  // Following the same link a second time must fail, because a code is consumed by its first use.
  EXPECT_EQ(FollowLink("mode=verifyEmail&oobCode=" + code)->status, 400) << "single use";

  EXPECT_EQ(Call("lookup", json{{"idToken", id_token}}).body["users"][0]["emailVerified"], true);
  // The token minted at sign-up still says unverified, since claims are fixed when the token is
  // signed.
  EXPECT_FALSE(auth_->VerifyIdToken(id_token)->email_verified) << "old claims stay as minted";

  // Sixty seconds later, so the new lastLoginAt (kStartMs + 60000) differs from createdAt.
  now_ms_ += 60'000;
  Answer refreshed =
      Refresh("grant_type=refresh_token&refresh_token=" + up["refreshToken"].get<std::string>());
  ASSERT_EQ(refreshed.status, 200) << refreshed.body;
  EXPECT_EQ(refreshed.body["expires_in"], "3600");
  EXPECT_EQ(refreshed.body["token_type"], "Bearer");
  EXPECT_EQ(refreshed.body["user_id"], uid);
  EXPECT_EQ(refreshed.body["project_id"], "kelvra-perfumes");
  // Refreshing hands back the same refresh token; only the access token is new.
  EXPECT_EQ(refreshed.body["refresh_token"], up["refreshToken"]);
  Result<Identity> fresh = auth_->VerifyIdToken(refreshed.body["access_token"].get<std::string>());
  ASSERT_TRUE(fresh.ok()) << fresh.status().ToString();
  EXPECT_EQ(fresh->uid, uid);
  EXPECT_TRUE(fresh->email_verified);

  Answer in =
      Call("signInWithPassword", json{{"email", "ANN@example.COM"}, {"password", "secret123"}});
  ASSERT_EQ(in.status, 200) << in.body;
  EXPECT_EQ(in.body["localId"], uid);
  EXPECT_EQ(in.body["registered"], true);
  EXPECT_EQ(Call("lookup", json{{"idToken", in.body["idToken"]}}).body["users"][0]["lastLoginAt"],
            std::to_string(kStartMs + 60'000));
}

// Splits the token at its first and last dot and decodes header and claims; exp is iat plus the
// default lifetime of 3600 s, i.e. kStartMs / 1000 + 3600.
TEST_F(AuthServiceTest, IdTokenHasTheClaimsTheSdkReads) {
  const std::string token = SignUp("claims@example.com")["idToken"];
  const size_t dot1 = token.find('.'), dot2 = token.rfind('.');
  const json header = json::parse(*Base64UrlDecode(token.substr(0, dot1)));
  const json claims = json::parse(*Base64UrlDecode(token.substr(dot1 + 1, dot2 - dot1 - 1)));
  EXPECT_EQ(header, json({{"alg", "HS256"}, {"typ", "JWT"}}));
  EXPECT_EQ(claims["iss"], "https://securetoken.google.com/kelvra-perfumes");
  EXPECT_EQ(claims["aud"], "kelvra-perfumes");
  EXPECT_EQ(claims["sub"], claims["user_id"]);
  EXPECT_EQ(claims["iat"], kStartMs / 1000);
  EXPECT_EQ(claims["auth_time"], kStartMs / 1000);
  EXPECT_EQ(claims["exp"], kStartMs / 1000 + 3600);
  EXPECT_EQ(claims["email_verified"], false);
  EXPECT_EQ(claims["firebase"]["sign_in_provider"], "password");
  EXPECT_EQ(claims["firebase"]["identities"]["email"][0], "claims@example.com");
}

// Reopens a second service over the same directory without public_base_url; the old token still
// verifies, which shows the 32-byte secret file is read back rather than regenerated.
TEST_F(AuthServiceTest, SecretIsPrivateAndSurvivesReopening) {
  const std::string token = SignUp("keep@example.com")["idToken"];
  struct stat st;
  ASSERT_EQ(::stat((dir_.path() / "auth-secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(st.st_size, 32);

  AuthOptions options;
  options.now_ms = [this] { return now_ms_.load(); };
  auto reopened = AuthService::Open(dir_.path(), options);
  ASSERT_TRUE(reopened.ok());
  EXPECT_TRUE((*reopened)->VerifyIdToken(token).ok());
  EXPECT_TRUE((*reopened)->FindByEmail("keep@example.com").ok());
}

// Each case checks the SDK-shaped error: message holds the code and any " : text", while
// errors[0].message holds the code alone.
TEST_F(AuthServiceTest, RejectsBadRequestsWithTheSdkCodes) {
  SignUp("taken@example.com");
  struct Case {
    std::string endpoint;
    std::string body;
    std::string message;
  };
  const Case cases[] = {
      {"signUp", R"({"email":"not-an-address","password":"secret123"})", "INVALID_EMAIL"},
      {"signUp", R"({"password":"secret123"})", "INVALID_EMAIL"},
      {"signUp", R"({"email":"TAKEN@example.com","password":"secret123"})", "EMAIL_EXISTS"},
      {"signUp", R"({"email":"new@example.com","password":"12345"})",
       "WEAK_PASSWORD : Password should be at least 6 characters"},
      {"signUp", R"({"email":"new@example.com"})", "MISSING_PASSWORD"},
      {"signUp", R"({"email":"new@example.com","password":""})", "MISSING_PASSWORD"},
      {"signUp", R"({"email":5,"password":"secret123"})",
       "INVALID_ARGUMENT : Field \"email\" must be a string"},
      {"signUp", "{not json", "INVALID_ARGUMENT : The request body must be a JSON object"},
      {"signUp", "[]", "INVALID_ARGUMENT : The request body must be a JSON object"},
      {"signInWithPassword", R"({"email":"nobody@example.com","password":"secret123"})",
       "EMAIL_NOT_FOUND"},
      {"signInWithPassword", R"({"email":"taken@example.com","password":"wrong-one"})",
       "INVALID_PASSWORD"},
      {"signInWithPassword", R"({"email":"taken@example.com"})", "MISSING_PASSWORD"},
      {"lookup", R"({"idToken":"garbage"})", "INVALID_ID_TOKEN"},
      {"lookup", R"({})", "MISSING_ID_TOKEN"},
      {"sendOobCode", R"({"requestType":"PASSWORD_RESET","idToken":"x"})",
       "INVALID_ARGUMENT : Only requestType VERIFY_EMAIL is supported"},
      {"sendOobCode", R"({"requestType":"VERIFY_EMAIL","idToken":"x.y.z"})", "INVALID_ID_TOKEN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint + " " + c.body);
    Answer a = Call(c.endpoint, c.body);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body["error"]["code"], 400);
    EXPECT_EQ(a.body["error"]["message"], c.message);
    // When " : " is absent, find returns npos and substr(0, npos) keeps the whole message.
    EXPECT_EQ(a.body["error"]["errors"][0]["message"], c.message.substr(0, c.message.find(" : ")));
  }

  // Refresh errors are checked by message only.
  const std::pair<std::string, std::string> refresh_cases[] = {
      {"grant_type=refresh_token&refresh_token=unknown", "INVALID_REFRESH_TOKEN"},
      {"grant_type=refresh_token", "MISSING_REFRESH_TOKEN"},
      {"grant_type=password&refresh_token=x", "INVALID_GRANT_TYPE"},
  };
  for (const auto& [form, message] : refresh_cases) {
    Answer a = Refresh(form);
    EXPECT_EQ(a.status, 400) << form;
    EXPECT_EQ(a.body["error"]["message"], message) << form;
  }
}

// Advancing exactly the lifetime makes now equal to exp, and that token is already refused, so
// expiry is inclusive; a deleted account fails both lookup and refresh.
TEST_F(AuthServiceTest, TokensOfExpiredOrDeletedAccountsSignTheUserOut) {
  const json up = SignUp("gone@example.com");
  now_ms_ += 3600 * 1000;
  EXPECT_EQ(Call("lookup", json{{"idToken", up["idToken"]}}).body["error"]["message"],
            "TOKEN_EXPIRED");

  const json other = SignUp("other@example.com");
  ASSERT_TRUE(auth_->DeleteUser(other["localId"].get<std::string>()).ok());
  EXPECT_EQ(Call("lookup", json{{"idToken", other["idToken"]}}).body["error"]["message"],
            "USER_NOT_FOUND");
  EXPECT_EQ(
      Refresh("grant_type=refresh_token&refresh_token=" + other["refreshToken"].get<std::string>())
          .body["error"]["message"],
      "INVALID_REFRESH_TOKEN");
}

// Five wrong passwords fill the limit of 5, so a sixth attempt is refused even with the right
// password. Unknown addresses count the same way. At exactly kStartMs + 300000 the first events
// fall out of the 300 s window and sign-in works again.
TEST_F(AuthServiceTest, FailedSignInsAreLimitedPerAddress) {
  SignUp("limit@example.com");
  const json wrong = {{"email", "limit@example.com"}, {"password", "wrong-one"}};
  const json right = {{"email", "limit@example.com"}, {"password", "secret123"}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Call("signInWithPassword", wrong).body["error"]["message"], "INVALID_PASSWORD");
  }
  const std::string limited = "TOO_MANY_ATTEMPTS_TRY_LATER : Too many attempts, try again later";
  EXPECT_EQ(Call("signInWithPassword", right).body["error"]["message"], limited);
  // Unknown addresses are limited the same way, so guessing accounts is slowed too.
  const json unknown = {{"email", "ghost@example.com"}, {"password", "secret123"}};
  for (int i = 0; i < 5; ++i) Call("signInWithPassword", unknown);
  EXPECT_EQ(Call("signInWithPassword", unknown).body["error"]["message"], limited);

  now_ms_ += 300 * 1000;
  EXPECT_EQ(Call("signInWithPassword", right).status, 200);
}

// A refused sixth request writes no mail, so the outbox holds exactly 5 files; once the window has
// passed a request is admitted again.
TEST_F(AuthServiceTest, VerificationMailsAreLimitedPerAccount) {
  const json send = {{"requestType", "VERIFY_EMAIL"},
                     {"idToken", SignUp("mail@example.com")["idToken"]}};
  for (int i = 0; i < 5; ++i) {
    now_ms_ += 1;  // distinct mail file names
    EXPECT_EQ(Call("sendOobCode", send).status, 200);
  }
  EXPECT_EQ(Call("sendOobCode", send).body["error"]["message"],
            "TOO_MANY_ATTEMPTS_TRY_LATER : Too many attempts, try again later");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path() / "outbox"), {}), 5);
  now_ms_ += 300 * 1000;
  EXPECT_EQ(Call("sendOobCode", send).status, 200);
}

// The mail file name is the clock value, a dash, the uid and "-verify.eml", and the link is built
// from public_base_url and carries the caller's apiKey through.
TEST_F(AuthServiceTest, VerificationMailIsAPlainTextMailWithTheLink) {
  const json up = SignUp("plain@example.com");
  ASSERT_EQ(
      Call("sendOobCode", json{{"requestType", "VERIFY_EMAIL"}, {"idToken", up["idToken"]}}).status,
      200);
  const std::filesystem::path mail =
      dir_.path() / "outbox" /
      (std::to_string(kStartMs) + "-" + up["localId"].get<std::string>() + "-verify.eml");
  std::ifstream in(mail);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("To: plain@example.com\r\n"), std::string::npos) << mail;
  EXPECT_NE(text.str().find("Subject: Verify your email for Kelvra Perfumes\r\n"),
            std::string::npos);
  EXPECT_TRUE(std::regex_search(
      text.str(), std::regex("http://127\\.0\\.0\\.1:8787/emulator/action\\?mode=verifyEmail&"
                             "oobCode=[A-Za-z0-9_-]{43}&apiKey=test-key")));
}

// A valid code sent with the wrong mode is rejected without being consumed, since the same code
// still verifies afterwards; the page shows the address HTML-escaped, never raw.
TEST_F(AuthServiceTest, VerificationLinkRejectsBadCodesAndEscapesWhatItShows) {
  const json up = SignUp("<b>x@example.com");
  const json send = {{"requestType", "VERIFY_EMAIL"}, {"idToken", up["idToken"]}};
  ASSERT_EQ(Call("sendOobCode", send).status, 200);
  const std::string code = LastMailedCode();

  const std::string bad_queries[] = {"mode=verifyEmail&oobCode=unknown",
                                     "mode=resetPassword&oobCode=" + code, "mode=verifyEmail"};
  for (const std::string& query : bad_queries) {
    auto page = FollowLink(query);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 400) << query;
  }
  auto page = FollowLink("mode=verifyEmail&oobCode=" + code);
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("&lt;b&gt;x@example.com"), std::string::npos);
  EXPECT_EQ(page->body.find("<b>x@"), std::string::npos);

  // The clock moves 1 ms so the second mail gets its own file name and LastMailedCode picks it;
  // three days later that code no longer works.
  now_ms_ += 1;
  ASSERT_EQ(Call("sendOobCode", send).status, 200);
  const std::string stale = LastMailedCode();
  now_ms_ += 3LL * 24 * 3600 * 1000;
  EXPECT_EQ(FollowLink("mode=verifyEmail&oobCode=" + stale)->status, 400);
}

// Every malformed, tampered, foreign-signed, unsigned or mis-sized token must fail with
// kPermissionDenied and a message starting "invalid token"; a deleted user and an expired token
// get their own messages.
TEST_F(AuthServiceTest, VerifiesOnlyGoodTokens) {
  const json up = SignUp("verify@example.com");
  const std::string good = up["idToken"];
  const size_t dot1 = good.find('.'), dot2 = good.rfind('.');
  const std::string header = good.substr(0, dot1);
  const std::string signature = good.substr(dot2 + 1);
  json claims = json::parse(*Base64UrlDecode(good.substr(dot1 + 1, dot2 - dot1 - 1)));

  Result<Identity> ok = auth_->VerifyIdToken(good);
  ASSERT_TRUE(ok.ok()) << ok.status().ToString();
  EXPECT_EQ(ok->uid, up["localId"]);
  EXPECT_EQ(ok->email, "verify@example.com");
  EXPECT_FALSE(ok->email_verified);

  json tampered = claims;
  tampered["email_verified"] = true;
  // A secret the service does not hold, so a correctly shaped token signed with it fails the
  // signature check.
  JwtSecret other_secret{};
  other_secret[0] = 1;
  json other_project = claims;
  other_project["aud"] = "someone-else";
  const std::string bad_tokens[] = {
      "",
      "garbage",
      "a.b",
      "a.b.c.d",
      header + "." + Base64UrlEncode(tampered.dump()) + "." + signature,
      SignJwt(claims, other_secret),
      Base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." + Base64UrlEncode(claims.dump()) + ".",
      header + "." + good.substr(dot1 + 1, dot2 - dot1 - 1) + "." + signature + "A",
  };
  for (const std::string& token : bad_tokens) {
    Result<Identity> r = auth_->VerifyIdToken(token);
    ASSERT_FALSE(r.ok()) << token;
    EXPECT_EQ(r.status().code(), StatusCode::kPermissionDenied);
    EXPECT_EQ(r.status().message().rfind("invalid token", 0), 0u) << r.status().message();
  }

  const json other = SignUp("deleted@example.com");
  ASSERT_TRUE(auth_->DeleteUser(other["localId"].get<std::string>()).ok());
  EXPECT_EQ(auth_->VerifyIdToken(other["idToken"].get<std::string>()).status().message(),
            "invalid token: the user no longer exists");
  now_ms_ += 3600 * 1000;
  EXPECT_EQ(auth_->VerifyIdToken(good).status().message(), "invalid token: expired");
}

// The scheme is matched without regard to case and leading spaces are skipped; an empty value
// means signed out (ok, no identity), while a bare token, a scheme with no token or a garbage
// token is an error.
TEST_F(AuthServiceTest, ReadsAuthorizationHeaders) {
  const std::string good = SignUp("header@example.com")["idToken"];
  const std::string good_values[] = {"Bearer " + good, "Firebase " + good, "  bearer " + good};
  for (const std::string& value : good_values) {
    auto r = auth_->VerifyAuthorization(value);
    ASSERT_TRUE(r.ok()) << value;
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->email, "header@example.com");
  }
  auto none = auth_->VerifyAuthorization("");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  const std::string bad_values[] = {"Basic abc", good, "Bearer", "Bearer garbage"};
  for (const std::string& value : bad_values) {
    auto r = auth_->VerifyAuthorization(value);
    ASSERT_FALSE(r.ok()) << value;
    EXPECT_EQ(r.status().code(), StatusCode::kPermissionDenied);
  }
}

// Operator calls normalise the address case just as the HTTP paths do, and map errors to status
// codes rather than SDK messages.
TEST_F(AuthServiceTest, OperatorCommandsManageAccounts) {
  Result<UserInfo> made = auth_->CreateUser("Staff@Example.com", "secret123", true);
  ASSERT_TRUE(made.ok()) << made.status().ToString();
  EXPECT_EQ(made->email, "staff@example.com");
  EXPECT_EQ(auth_->FindByEmail("STAFF@example.com")->uid, made->uid);
  EXPECT_EQ(auth_->FindByUid(made->uid)->email, "staff@example.com");
  EXPECT_EQ(auth_->CreateUser("staff@example.com", "secret123", false).status().code(),
            StatusCode::kAlreadyExists);
  EXPECT_EQ(auth_->CreateUser("no-at-sign", "secret123", false).status().code(),
            StatusCode::kInvalidArgument);
  EXPECT_EQ(auth_->CreateUser("short@example.com", "12345", false).status().code(),
            StatusCode::kInvalidArgument);

  ASSERT_TRUE(auth_->SetEmailVerified("staff@EXAMPLE.com", false).ok());
  EXPECT_FALSE(auth_->FindByEmail("staff@example.com")->email_verified);
  // An unknown address is reported as not found both when setting the flag and when looking it up.
  EXPECT_TRUE(auth_->SetEmailVerified("nobody@example.com", true).IsNotFound());
  EXPECT_TRUE(auth_->FindByEmail("nobody@example.com").status().IsNotFound());

  SignUp("another@example.com");
  Result<std::vector<UserInfo>> all = auth_->ListUsers();
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].email, "another@example.com");

  // An account made by an operator signs in like any other.
  EXPECT_EQ(
      Call("signInWithPassword", json{{"email", "staff@example.com"}, {"password", "secret123"}})
          .status,
      200);
}

}  // namespace
}  // namespace kelvra::auth
