/*
 * Exercises the installer against a local HTTP server, using archives built with Python's zipfile
 * in a per-process temporary folder. SetUp makes the folder, writes one good archive with two
 * entries and one whose entry climbs out with "..", and serves the good archive both whole and cut
 * short. TearDown stops the server and deletes the folder. The tests check piece sizes, progress
 * totals, error messages, extraction into a new folder and a replace that keeps the file's
 * permissions.
 */
#include "shell/update/installer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace kelvra::update {
namespace {

namespace fs = std::filesystem;

// Returns the file's bytes unchanged; a file that cannot be opened yields an empty string.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct InstallerTest : ::testing::Test {
  // The process ID in the name keeps concurrent runs from sharing a folder.
  fs::path dir = fs::temp_directory_path() / ("kelvra-installer-" + std::to_string(::getpid()));
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::string archive;

  void SetUp() override {
    // Clears whatever a previous run with the same process ID left behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A release archive as scripts/release makes it, and one with an entry leaving its folder.
    ASSERT_EQ(std::system(("cd '" + dir.string() +
                           "' && python3 -c \"import zipfile\n"
                           "z = zipfile.ZipFile('good.zip', 'w')\n"
                           "z.writestr('README.txt', 'notes')\n"
                           "z.writestr('kelvra-perfumes', 'new build' * 5000)\n"
                           "z.close()\n"
                           "z = zipfile.ZipFile('evil.zip', 'w')\n"
                           "z.writestr('../escaped', 'x')\n"
                           "z.close()\"")
                              .c_str()),
              0);
    archive = Read(dir / "good.zip");
    server.Get("/good.zip", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(archive, "application/zip");
    });
    server.Get("/truncated.zip", [this](const httplib::Request&, httplib::Response& res) {
      // Announces the full length but writes only half, then fails the next call so the connection
      // closes; libcurl reports a partial transfer, which DownloadArchive returns as "Network
      // error: " plus libcurl's text.
      res.set_content_provider(archive.size(), "application/zip",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;  // the connection drops midway
                                 sink.write(archive.data(), archive.size() / 2);
                                 return true;
                               });
    });
    // As in the checker test, the loop waits for the listener before any request is made.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    server.stop();
    thread.join();
    fs::remove_all(dir);
  }
  std::string Url(const char* path) { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

TEST_F(InstallerTest, DownloadsInPiecesAndReportsFailuresAsTheClientShowsThem) {
  auto http = NewCurlHttpClient({.connect_seconds = 5, .stall_seconds = 5});
  size_t received = 0;
  bool pieces_small = true;
  std::optional<long long> total;
  auto bytes = DownloadArchive(*http, {Url("/good.zip"), "", false}, "kelvra-updater",
                               [&](size_t piece, std::optional<long long> announced) {
                                 received += piece;
                                 pieces_small = pieces_small && piece <= 16384;
                                 // Keeps the last announced total; every call carries the
                                 // Content-Length from the same head.
                                 total = announced;
                               });
  ASSERT_TRUE(bytes.ok()) << bytes.status().message();
  EXPECT_EQ(*bytes, archive);
  EXPECT_EQ(received, archive.size());
  EXPECT_TRUE(pieces_small);
  EXPECT_EQ(total, static_cast<long long>(archive.size()));

  // "/missing.zip" has no handler, so the server answers 404 and the reason comes from its status
  // line; for the truncated case only the prefix is compared, because the rest is libcurl's
  // wording.
  const std::pair<const char*, const char*> failures[] = {
      {"/missing.zip", "Network error: Download request failed with status: 404 Not Found"},
      {"/truncated.zip", "Network error: "},
  };
  for (const auto& [path, message] : failures) {
    auto failed =
        DownloadArchive(*http, {Url(path), "", false}, "kelvra-updater", [](size_t, auto) {});
    ASSERT_FALSE(failed.ok()) << path;
    EXPECT_TRUE(failed.status().message().starts_with(message)) << failed.status().message();
  }
}

TEST_F(InstallerTest, ExtractsIntoANewFolderAndReplacesTheExecutableAtomically) {
  auto extracted = ExtractArchive(archive, dir);
  ASSERT_TRUE(extracted.ok()) << extracted.status().message();
  // Two file entries and no directory entries, listed in the order they were written.
  ASSERT_EQ(extracted->files.size(), 2u);
  EXPECT_EQ(extracted->files[0].filename(), "README.txt");
  EXPECT_EQ(extracted->folder.parent_path(), dir);
  // The evil archive fails on its only entry, before anything is written.
  EXPECT_FALSE(ExtractArchive(Read(dir / "evil.zip"), dir).ok());
  EXPECT_FALSE(fs::exists(dir.parent_path() / "escaped"));
  // Fails when the archive is opened, before any folder is made.
  EXPECT_FALSE(ExtractArchive("not a zip", dir).ok());

  const fs::path installed = dir / "bin" / "kelvra-perfumes";
  fs::create_directories(installed.parent_path());
  std::ofstream(installed) << "old build";
  // A mode other than the default, so the check below shows it was carried over to the new file.
  fs::permissions(installed, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ASSERT_TRUE(ReplaceExecutable(*extracted, installed).ok());
  // Only the first 9 bytes are compared, since the new content repeats "new build" 5000 times.
  EXPECT_EQ(Read(installed).substr(0, 9), "new build");
  EXPECT_EQ(fs::status(installed).permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

  const fs::path other = dir / "bin" / "other-app";
  std::ofstream(other) << "kept";
  // The archive has no "other-app", so replacing it fails with NotFound before anything is copied.
  EXPECT_FALSE(ReplaceExecutable(*extracted, other).ok());
  EXPECT_EQ(Read(other), "kept");
}

}  // namespace
}  // namespace kelvra::update
