/*
 * Tests the registry end to end over a real HTTP test server. SetUp opens an auth service in a
 * temp directory, then registers the builtins and two test handlers. It mounts the auth and
 * registry routes under project "kelvra-perfumes" and starts the server, so every route exists
 * before the first request. The Call helper posts to the us-central1 path and parses the reply
 * leniently, so a non-JSON answer shows as a discarded value instead of throwing. The cases cover
 * result wrapping, a verified caller, request rejections, the status-name table and thrown
 * exceptions.
 */
#include "backend/functions/registry.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "backend/auth/test_server.h"

namespace kelvra::functions {
namespace {

using nlohmann::json;

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service must be open before RegisterRoutes, because the registry keeps a reference to
    // *auth_.
    auto opened = auth::AuthService::Open(dir_.path(), auth::AuthOptions{});
    ASSERT_TRUE(opened.ok()) << opened.status().ToString();
    auth_ = std::move(opened).value();
    RegisterBuiltins(registry_);
    // Answers the error described by its data, so one handler covers the whole table.
    registry_.Register("fail", [](const CallContext&, const json& data) -> CallResult {
      // data.at throws when status or message is missing, and the last test uses that. Missing
      // details become null, so SendError leaves the key out.
      return CallError{data.at("status"), data.at("message"), data.value("details", json())};
    });
    registry_.Register("throw", [](const CallContext&, const json& data) -> CallResult {
      // "std" reaches Serve's std::exception branch; any other data throws an int to reach
      // catch(...).
      if (data == "std") throw std::runtime_error("secret detail");
      throw 42;
    });
    // The auth routes supply the signUp endpoint that PassesTheVerifiedCaller uses to get a token.
    auth_->RegisterRoutes(server_.server());
    registry_.RegisterRoutes(server_.server(), *auth_, "kelvra-perfumes");
    server_.Start();
  }

  struct Answer {
    int status = 0;
    json body;
  };
  Answer Call(const std::string& name, const std::string& body,
              const std::string& authorization = "") {
    httplib::Headers headers;
    if (!authorization.empty()) headers.emplace("Authorization", authorization);
    auto res = server_.Client().Post("/kelvra-perfumes/us-central1/" + name, headers, body,
                                     "application/json");
    // With no response, status stays 0 and body null, so every expectation on the answer fails
    // visibly.
    if (!res) return {};
    return {res->status, json::parse(res->body, nullptr, false)};
  }

  // Declared first, the temp directory is destroyed last, after the auth service that opened it.
  testing::TempDir dir_;
  testing::TestServer server_;
  std::unique_ptr<auth::AuthService> auth_;
  Registry registry_;
};

TEST_F(RegistryTest, WrapsTheResultForASignedOutCaller) {
  // A list mixing number, string and null plus a fraction checks that data passes through
  // unchanged. uid is null because no Authorization header is sent.
  Answer a = Call("echo", R"({"data":{"list":[1,"two",null],"n":1.5}})");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body,
            json::parse(R"({"result":{"data":{"list":[1,"two",null],"n":1.5},"uid":null}})"));
  // A null value still counts as present, because only the "data" key is checked.
  EXPECT_EQ(Call("echo", R"({"data":null})").body,
            json::parse(R"({"result":{"data":null,"uid":null}})"));
}

TEST_F(RegistryTest, PassesTheVerifiedCaller) {
  // Creates an account through the auth routes. The returned localId must come back as the echoed
  // uid.
  auto up = server_.Client().Post("/identitytoolkit.googleapis.com/v1/accounts:signUp",
                                  R"({"email":"caller@example.com","password":"secret123"})",
                                  "application/json");
  ASSERT_TRUE(up && up->status == 200);
  const json account = json::parse(up->body);
  Answer a = Call("echo", R"({"data":7})", "Bearer " + account["idToken"].get<std::string>());
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body["result"]["uid"], account["localId"]);
}

TEST_F(RegistryTest, RejectsCallsItCannotServe) {
  struct Case {
    std::string name, body, authorization;
    int http_status;
    std::string status;
  };
  // One row per rejection branch: unknown name before auth, unparsable body, non-object body,
  // missing "data" key, a rejected Bearer token, and a non-Bearer scheme. Both token rows are
  // expected to give 401.
  const Case cases[] = {
      {"missing", R"({"data":1})", "", 404, "NOT_FOUND"},
      {"echo", "not json", "", 400, "INVALID_ARGUMENT"},
      {"echo", "[1]", "", 400, "INVALID_ARGUMENT"},
      {"echo", R"({"date":1})", "", 400, "INVALID_ARGUMENT"},
      {"echo", R"({"data":1})", "Bearer garbage", 401, "UNAUTHENTICATED"},
      {"echo", R"({"data":1})", "Basic dXNlcjpwYXNz", 401, "UNAUTHENTICATED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.body + " " + c.authorization);
    Answer a = Call(c.name, c.body, c.authorization);
    EXPECT_EQ(a.status, c.http_status);
    EXPECT_EQ(a.body["error"]["status"], c.status);
    EXPECT_TRUE(a.body["error"]["message"].is_string());
  }
  // Paths of another project are not callables of this one.
  EXPECT_EQ(server_.Client()
                .Post("/other-project/us-central1/echo", R"({"data":1})", "application/json")
                ->status,
            404);
}

TEST_F(RegistryTest, MapsHandlerErrorsToHttpStatuses) {
  // Bodies are compared whole, which also proves that no details key appears when none was given.
  const std::pair<std::string, int> cases[] = {
      {"INVALID_ARGUMENT", 400}, {"UNAUTHENTICATED", 401},    {"PERMISSION_DENIED", 403},
      {"NOT_FOUND", 404},        {"ALREADY_EXISTS", 409},     {"FAILED_PRECONDITION", 400},
      {"ABORTED", 409},          {"RESOURCE_EXHAUSTED", 429}, {"INTERNAL", 500},
      {"UNAVAILABLE", 503},
  };
  for (const auto& [status, http_status] : cases) {
    Answer a = Call("fail", json{{"data", {{"status", status}, {"message", "because"}}}}.dump());
    EXPECT_EQ(a.status, http_status) << status;
    EXPECT_EQ(a.body, json({{"error", {{"status", status}, {"message", "because"}}}})) << status;
  }
  Answer detailed = Call("fail", R"({"data":{"status":"PERMISSION_DENIED","message":"no",
                                             "details":{"field":"price"}}})");
  EXPECT_EQ(detailed.body["error"]["details"], json({{"field", "price"}}));
  // An unlisted name is rewritten to INTERNAL as well as sent with 500.
  Answer unknown = Call("fail", R"({"data":{"status":"BOGUS","message":"odd"}})");
  EXPECT_EQ(unknown.status, 500);
  EXPECT_EQ(unknown.body["error"]["status"], "INTERNAL");
}

TEST_F(RegistryTest, ThrowingHandlersAnswerInternalAndTheServerKeepsServing) {
  // Both branches must produce identical bodies; "secret detail" never reaches the client.
  for (const std::string body : {R"({"data":"std"})", R"({"data":"other"})"}) {
    Answer a = Call("throw", body);
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.body, json({{"error", {{"status", "INTERNAL"}, {"message", "internal error"}}}}));
  }
  // The "fail" handler throws on a missing field, which is the same path.
  EXPECT_EQ(Call("fail", R"({"data":{}})").status, 500);
  // A later call still succeeds after the throws.
  EXPECT_EQ(Call("echo", R"({"data":1})").status, 200);
}

}  // namespace
}  // namespace kelvra::functions
