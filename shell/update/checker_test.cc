/*
 * Runs CheckForUpdate through the libcurl client against a real local HTTP server, where the first
 * path segment selects a canned status and body. The cases cover endpoint fallback, parse errors,
 * version comparison and platform selection. Each case lists its endpoints in order, with the
 * expected error, update flag and date.
 */
#include "shell/update/checker.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <thread>

namespace kelvra::update {
namespace {

// A real local server answering /<case>/<target>/<version> with the case's status and body.
class UpdateServer {
 public:
  explicit UpdateServer(std::map<std::string, std::pair<int, std::string>> answers)
      : answers_(std::move(answers)) {
    // Three segments: case name, target and version; matches[1] picks the answer, and an unknown
    // case name throws from at().
    server_.Get(R"(/([^/]+)/([^/]+)/([^/]+))",
                [this](const httplib::Request& req, httplib::Response& res) {
                  // Pushed from the server thread; the test reads it only after all checks have
                  // run.
                  seen_.push_back(req.path);
                  const auto& [status, body] = answers_.at(req.matches[1]);
                  res.status = status;
                  // An empty body sends no content, as for the 204 and 404 cases.
                  if (!body.empty()) res.set_content(body, "application/json");
                });
    // Binds a free loopback port first; the loop below waits until the server thread is listening,
    // so the first request cannot race startup.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~UpdateServer() {
    server_.stop();
    thread_.join();
  }
  std::string Endpoint(const std::string& name) const {
    // Percent-encoded like real endpoint templates: CheckUrl decodes them to {{target}} and
    // {{current_version}} and fills them in, so "none" is requested as "/none/linux/1.0.6".
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name +
           "/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D";
  }
  std::vector<std::string> seen_;

 private:
  std::map<std::string, std::pair<int, std::string>> answers_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(CheckerTest, DecidesFromTheFirstEndpointThatAnswersAManifest) {
  const std::string good =
      R"({"version":"1.0.7","notes":"New","pub_date":"2026-12-15T10:00:00Z",
          "platforms":{"linux-x86_64":{"url":"http://x/a.zip","signature":"c2ln"}}})";
  UpdateServer server({
      {"none", {204, ""}},
      {"missing", {404, ""}},
      {"good", {200, good}},
      {"broken", {200, "{not json"}},
      {"notsemver", {200, R"({"version":"1.0","url":"u","signature":"s"})"}},
      {"same", {200, R"({"version":"1.0.6","url":"u","signature":"s"})"}},
      {"samev", {200, R"({"version":"v1.0.6","url":"u","signature":"s"})"}},
      {"older", {200, R"({"version":"1.0.5","url":"u","signature":"s"})"}},
      {"otherplatform",
       {200, R"({"version":"1.0.7","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})"}},
      {"unsigned", {200, R"({"version":"1.0.7","url":"u"})"}},
      {"baddate", {200, R"({"version":"1.0.7","url":"u","signature":"s","pub_date":"yesterday"})"}},
      {"nodate", {200, R"({"version":"1.0.7","url":"u","signature":"s"})"}},
  });
  // Port 1 on loopback normally has no listener, so the connection is refused and the checker
  // moves on to the next endpoint.
  const std::string unreachable =
      "http://127.0.0.1:1/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D";
  struct Case {
    std::vector<std::string> endpoints;
    std::optional<std::string> error;
    bool update;
    std::optional<std::string> date;
  };
  // "none" then "good" shows a 204 ends the check before a later manifest; "broken" then "good"
  // shows a parse error is dropped once a later endpoint succeeds; "samev" shows the leading v
  // stripped, so v1.0.6 equals the current 1.0.6 and yields neither update nor error.
  const Case cases[] = {
      {{server.Endpoint("none"), server.Endpoint("good")}, "No updates available", false, {}},
      {{server.Endpoint("missing"), server.Endpoint("good")},
       std::nullopt,
       true,
       "2026-12-15T10:00:00Z"},
      {{unreachable, server.Endpoint("good")}, std::nullopt, true, "2026-12-15T10:00:00Z"},
      {{unreachable, server.Endpoint("missing")},
       "Could not fetch a valid release JSON from the remote",
       false,
       {}},
      {{server.Endpoint("broken")}, "JSON error: the answer is not valid JSON", false, {}},
      {{server.Endpoint("broken"), server.Endpoint("good")},
       std::nullopt,
       true,
       "2026-12-15T10:00:00Z"},
      {{server.Endpoint("notsemver")},
       "JSON error: invalid value for `version`: \"1.0\" is not a semantic version",
       false,
       {}},
      {{server.Endpoint("same")}, std::nullopt, false, {}},
      {{server.Endpoint("samev")}, std::nullopt, false, {}},
      {{server.Endpoint("older")}, std::nullopt, false, {}},
      {{server.Endpoint("otherplatform")},
       "the platform `linux-x86_64` was not found on the response `platforms` object",
       false,
       {}},
      {{server.Endpoint("unsigned")},
       "JSON error: the `signature` field was not set on the updater response",
       false,
       {}},
      {{server.Endpoint("baddate")},
       "JSON error: invalid value for `pub_date`: \"yesterday\" is not an RFC 3339 date and time",
       false,
       {}},
      {{server.Endpoint("nodate")}, std::nullopt, true, std::nullopt},
  };
  auto http = NewCurlHttpClient({.connect_seconds = 5, .stall_seconds = 5});
  for (const Case& c : cases) {
    // Current 1.0.6 on linux-x86_64, so the good manifest's 1.0.7 is newer and its linux-x86_64
    // entry is picked.
    const UpdateSettings settings{c.endpoints, "1.0.6", "linux", "x86_64"};
    const CheckOutcome outcome = CheckForUpdate(*http, settings);
    // Labels failures by the last endpoint; several cases share one, such as "good".
    SCOPED_TRACE(c.endpoints.back());
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.update_available, c.update);
    if (c.update) {
      EXPECT_EQ(outcome.version, "1.0.7");
      EXPECT_EQ(outcome.date, c.date);
    }
  }
  // The path the server saw proves the template was decoded and filled before the request was
  // made.
  EXPECT_EQ(server.seen_.front(), "/none/linux/1.0.6");
}

}  // namespace
}  // namespace kelvra::update
