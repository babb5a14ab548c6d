/*
 * Tests the asset packer in two ways: through FixtureAssetTable, whose entries are checked byte
 * for byte against the files under KELVRA_FIXTURE_DIR, and through PackDirectory and EmitSource on
 * a folder built in the temporary directory. It also checks SniffContentType on leading-byte
 * signatures, on markup, and on text it must not guess.
 */
#include "shell/assets/asset_pack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/crypto.h"
#include "shell/assets/asset_table.h"
#include "shell/assets/content_type.h"

namespace kelvra::assets {

const AssetTable& FixtureAssetTable();

namespace {

std::string ReadFixture(const std::string& relative) {
  std::ifstream in(std::string(KELVRA_FIXTURE_DIR) + relative, std::ios::binary);
  // Keys begin with "/", so appending a key to the fixture folder gives that file's path.
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(AssetPackTest, GeneratedTableHoldsEveryFileOnce) {
  const AssetTable& table = FixtureAssetTable();
  ASSERT_EQ(table.entries.size(), 7u);
  for (const AssetEntry& e : table.entries) {
    // Lookup decompresses each stored stream, so this checks that every value comes back exactly.
    EXPECT_EQ(table.Lookup(e.key), ReadFixture(std::string(e.key))) << e.key;
  }
  // Identical files share one stored value.
  const AssetEntry* a = table.Find("/Logo.svg");
  const AssetEntry* b = table.Find("/assets/Logo.svg");
  ASSERT_TRUE(a && b);
  // The two logo files have the same content, so both entries point at one offset in the blob.
  EXPECT_EQ(a->offset, b->offset);
  // Keys are exact and case-sensitive.
  EXPECT_FALSE(table.Lookup("/INDEX.HTML"));
  EXPECT_FALSE(table.Lookup("index.html"));
  // The percent-encoded form is not a key, because Find compares raw bytes and does no URL
  // decoding.
  EXPECT_FALSE(table.Lookup("/assets/Kelvra%20for%20her-1.png"));
}

TEST(AssetPackTest, ListsScriptHashesForContentSecurityPolicies) {
  const AssetTable& table = FixtureAssetTable();
  // Only keys ending in ".js" get a hash, so a ".js.map" file is left out.
  ASSERT_EQ(table.script_hashes.size(), 1u);  // main.js; not main.js.map
  Sha256Digest d = Sha256(ReadFixture("/main.js"));
  EXPECT_EQ(table.script_hashes[0],
            "'sha256-" + Base64Encode({reinterpret_cast<const char*>(d.data()), d.size()}) + "'");
}

TEST(AssetPackTest, PacksAFolderWithSpacesAndDuplicates) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / "kelvra_asset_pack_test";
  fs::remove_all(root);
  fs::create_directories(root / "a b");
  std::ofstream(root / "a b" / "x y.txt") << "same";
  std::ofstream(root / "z.txt") << "same";
  std::ofstream(root / "empty.js") << "";

  auto packed = PackDirectory(root, {.quality = 5, .threads = 2});
  ASSERT_TRUE(packed.ok()) << packed.status().ToString();
  ASSERT_EQ(packed->files.size(), 3u);
  // Files come out sorted bytewise by key, so "/a b/x y.txt" comes before "/empty.js", which comes
  // before "/z.txt". Spaces in folder and file names are kept as they are.
  EXPECT_EQ(packed->files[0].key, "/a b/x y.txt");
  EXPECT_EQ(packed->files[1].key, "/empty.js");
  EXPECT_EQ(packed->values.size(), 2u);
  // Both files hold "same", so they share one value; together with the empty file that makes two
  // values for three files.
  EXPECT_EQ(packed->files[0].value_index, packed->files[2].value_index);
  // The single hash belongs to "/empty.js", the only ".js" key.
  EXPECT_EQ(packed->script_hashes,
            std::vector<std::string>{"'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"});
  std::string source = EmitSource(*packed, "TestTable");
  EXPECT_NE(source.find("const AssetTable& TestTable()"), std::string::npos);
  fs::remove_all(root);

  EXPECT_FALSE(PackDirectory(root, {}).ok());  // gone: an I/O error, not an empty table
}

TEST(ContentTypeTest, RecognisesLeadingBytes) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view body;
    const char* type;
  } kCases[] = {
      {"\x89PNG\r\n\x1a\n...."sv, "image/png"},
      {"\xff\xd8\xff\xe0"sv, "image/jpeg"},
      {"GIF89a"sv, "image/gif"},
      {"RIFF\0\0\0\0WEBPVP8 "sv, "image/webp"},
      {"RIFF\0\0\0\0WAVEfmt "sv, "audio/x-wav"},
      {"\0\0\0\x20" "ftypisom"sv, "video/mp4"},
      {"PK\x03\x04"sv, "application/zip"},
      {"wOF2"sv, "font/woff2"},
      {"%PDF-1.7"sv, "application/pdf"},
      {"  <!DOCTYPE html>"sv, "text/html"},
      {"<html lang=en>"sv, "text/html"},
      {"<?xml version=\"1.0\"?>"sv, "text/xml"},
      {"#!/bin/sh\n"sv, "text/x-shellscript"},
  };
  for (const auto& [body, type] : kCases) {
    auto sniffed = SniffContentType(body);
    ASSERT_TRUE(sniffed) << type;
    EXPECT_EQ(*sniffed, type);
  }
  // Script text, JSON, SVG, a bare four-byte "RIFF" with no subtype, empty input and "<abbr>" must
  // all give nullopt. "<abbr>" fails because "<a" is followed by "b" rather than a space or ">".
  for (std::string_view text : {"console.log(1)"sv, "{\"version\":3}"sv, ""sv, "RIFF"sv,
                                "<svg xmlns=\"x\"/>"sv, "<abbr>"sv}) {
    EXPECT_FALSE(SniffContentType(text)) << text;
  }
}

}  // namespace
}  // namespace kelvra::assets
