/*
 * Runs VerifyUpdateSignature over keys and signatures made by the minisign tool in a per-process
 * temporary directory, so the tool must be on the path. SetUp makes two passwordless key pairs and
 * signs the same archive three times: prehashed and legacy with the update key, and prehashed with
 * the other key.
 */
#include "shell/update/minisign.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/crypto.h"

namespace kelvra::update {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Keys and signatures made by the minisign tool itself, as a release would be signed.
struct MinisignTest : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("kelvra-minisign-" + std::to_string(::getpid()));
  std::string archive = "PK\x03\x04 the update archive";

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "archive.zip", std::ios::binary) << archive;
    ASSERT_EQ(Run("minisign -G -W -p key.pub -s key.sec"), 0);
    ASSERT_EQ(Run("minisign -G -W -p other.pub -s other.sec"), 0);
    ASSERT_EQ(Run("minisign -S -s key.sec -m archive.zip -x hashed.sig"), 0);
    ASSERT_EQ(Run("minisign -S -l -s key.sec -m archive.zip -x legacy.sig"), 0);
    ASSERT_EQ(Run("minisign -S -s other.sec -m archive.zip -x other.sig"), 0);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs a shell command inside the test directory with its output discarded; SetUp asserts that
  // the system() result is 0.
  int Run(const std::string& command) {
    return std::system(("cd '" + dir.string() + "' && " + command + " >/dev/null 2>&1").c_str());
  }
  std::string Base64Of(const char* file) { return Base64Encode(Read(dir / file)); }
};

TEST_F(MinisignTest, VerifiesReleasesSignedByTheUpdateKeyOnly) {
  const std::string key = Base64Of("key.pub");
  // Altering the timestamp in the trusted comment leaves the data signature valid, so only the
  // comment's own signature fails.
  std::string forged_comment = Read(dir / "hashed.sig");
  forged_comment.replace(forged_comment.find("timestamp:"), 10, "timestamp:9");
  struct Case {
    std::string signature;
    std::string data;
    std::string message;  // "" when valid
  };
  // The archive is altered differently for each form: a byte is appended for the prehashed
  // signature and the first byte is dropped for the legacy one. A one-line file decodes but has
  // too few lines.
  const Case cases[] = {
      {Base64Of("hashed.sig"), archive, ""},
      {Base64Of("legacy.sig"), archive, ""},
      {Base64Of("other.sig"), archive, "Verify signature error: Unexpected key identifier"},
      {Base64Of("hashed.sig"), archive + "!", "Verify signature error: Invalid signature"},
      {Base64Of("legacy.sig"), archive.substr(1), "Verify signature error: Invalid signature"},
      {Base64Encode(forged_comment), archive,
       "Verify signature error: Invalid signature of the trusted comment"},
      {"not base64!", archive, "Signature decoding error: the signature is not valid base64"},
      {Base64Encode("\xff\xfe not text"), archive,
       "Signature decoding error: the signature must be the base64 text of the minisign signature "
       "file"},
      {Base64Encode("only one line"), archive, "Verify signature error: Invalid encoding"},
  };
  for (const Case& c : cases) {
    Status s = VerifyUpdateSignature(key, c.signature, c.data);
    EXPECT_EQ(s.ok() ? "" : s.message(), c.message) << c.signature.substr(0, 40);
  }
  EXPECT_EQ(key.size(), 152u) << "the compiled-in key has this form";
}

}  // namespace
}  // namespace kelvra::update
