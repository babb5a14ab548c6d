/*
 * Drives UpdateServer end to end. Publish builds a releases tree in a temporary directory, then a
 * test HTTP server with the routes registered answers check and download requests. Their statuses,
 * manifest fields and bodies are compared with what was published.
 */
#include "backend/update/update_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "backend/auth/test_server.h"
#include "common/crypto.h"

namespace kelvra::backend {
namespace {

TEST(UpdateServerTest, OffersTheNewestReleaseOfThePlatformAndServesIt) {
  testing::TempDir data;
  const auto releases = data.path() / "releases";
  std::ofstream(data.path() / "a.zip", std::ios::binary) << "PK archive bytes";
  std::ofstream(data.path() / "a.zip.minisig") << "untrusted comment: signature\nRUQ...\n";
  // Three releases share one archive; 1.1.0-beta.1 must outrank 1.0.7 and 1.0.5 for the cases
  // below.
  for (const char* version : {"1.0.7", "1.1.0-beta.1", "1.0.5"}) {
    ASSERT_TRUE(UpdateServer::Publish(releases, version, "linux-x86_64", data.path() / "a.zip",
                                      data.path() / "a.zip.minisig", "Fixes")
                    .ok());
  }
  // "1.0" is not a full version and "../x" fails the platform form, so neither is written.
  EXPECT_FALSE(UpdateServer::Publish(releases, "1.0", "linux-x86_64", data.path() / "a.zip",
                                     data.path() / "a.zip.minisig", "")
                   .ok());
  EXPECT_FALSE(UpdateServer::Publish(releases, "1.0.8", "../x", data.path() / "a.zip",
                                     data.path() / "a.zip.minisig", "")
                   .ok());

  testing::TestServer server;
  UpdateServer updates(releases, "http://updates.test");
  updates.RegisterRoutes(server.server());
  server.Start();
  auto client = server.Client();

  struct Case {
    const char* path;
    int status;
    const char* version;  // of the manifest, when 200
  };
  // 1.0.6, with or without "v", gets the beta. An equal or higher version gets 204, windows has no
  // archive, and "one" is not a version.
  const Case cases[] = {
      {"/update/linux/1.0.6", 200, "1.1.0-beta.1"}, {"/update/linux/v1.0.6", 200, "1.1.0-beta.1"},
      {"/update/linux/1.1.0-beta.1", 204, nullptr}, {"/update/linux/2.0.0", 204, nullptr},
      {"/update/windows/1.0.6", 204, nullptr},      {"/update/linux/one", 400, nullptr},
  };
  for (const Case& c : cases) {
    auto res = client.Get(c.path);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    if (c.status != 200) continue;
    const auto manifest = nlohmann::json::parse(res->body);
    EXPECT_EQ(manifest["version"], c.version);
    EXPECT_EQ(manifest["notes"], "Fixes");
    const auto entry = manifest["platforms"]["linux-x86_64"];
    EXPECT_EQ(Base64Decode(entry["signature"].get<std::string>()),
              "untrusted comment: signature\nRUQ...\n");
    // The URL names the newest release, not the client's version.
    EXPECT_EQ(entry["url"], "http://updates.test/update/releases/1.1.0-beta.1/linux-x86_64.zip");
  }
  auto archive = client.Get("/update/releases/1.0.7/linux-x86_64.zip");
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->body, "PK archive bytes");
  // A signature file, an escaped ".." name and a non-version directory are all refused with 404.
  for (const char* bad :
       {"/update/releases/1.0.7/linux-x86_64.zip.minisig", "/update/releases/1.0.7/..%2F..%2Fa.zip",
        "/update/releases/x/linux-x86_64.zip"}) {
    auto res = client.Get(bad);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << bad;
  }
}

}  // namespace
}  // namespace kelvra::backend
