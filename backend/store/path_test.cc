/*
 * Checks path classification, document path splitting, resource-name stripping, the field path
 * parse and format round trip with its rejections, and nested field get, set and delete.
 */
#include "backend/store/path.h"

#include <gtest/gtest.h>

namespace kelvra::store {
namespace {

// Covers each rejection rule of CountValidSegments; "a/__x" passes because it does not end in
// "__", while the last case is 1501 bytes, one over the limit.
TEST(PathTest, ClassifiesDocumentAndCollectionPaths) {
  const struct {
    std::string path;
    bool document, collection;
  } cases[] = {
      {"agents/abc", true, false}, {"carts/u1/items/x", true, false},
      {"agents", false, true},     {"carts/u1/items", false, true},
      {"a/__x", true, false},      {"", false, false},
      {"a//b", false, false},      {"/a/b", false, false},
      {"a/b/", false, false},      {"a/./b/c", false, false},
      {"a/..", false, false},      {"a/__x__", false, false},
      {"__x__", false, false},     {"a/" + std::string(1499, 'x'), false, false},
  };
  for (const auto& [path, document, collection] : cases) {
    EXPECT_EQ(IsDocumentPath(path), document) << path;
    EXPECT_EQ(IsCollectionPath(path), collection) << path;
  }
}

// The second case is a root-level document: its collection id equals its parent collection and its
// parent document is empty.
TEST(PathTest, SplitsDocumentPaths) {
  const struct {
    std::string_view path, parent_collection, collection_id, parent_document, id;
  } cases[] = {
      {"carts/u1/items/x", "carts/u1/items", "items", "carts/u1", "x"},
      {"agents/abc", "agents", "agents", "", "abc"},
  };
  for (const auto& [path, parent_collection, collection_id, parent_document, id] : cases) {
    EXPECT_EQ(ParentCollection(path), parent_collection);
    EXPECT_EQ(CollectionId(path), collection_id);
    EXPECT_EQ(ParentDocument(path), parent_document);
    EXPECT_EQ(DocumentId(path), id);
  }
}

// The last case has no "projects/" prefix, so it passes through unchanged even though it starts
// with "documents".
TEST(PathTest, RelativePathStripsTheDocumentsRoot) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"projects/p/databases/(default)/documents/items/x", "items/x"},
      {"projects/p/databases/(default)/documents", ""},
      {"items/x", "items/x"},
      {"documents/x", "documents/x"},
  };
  for (const auto& [name, relative] : cases) EXPECT_EQ(RelativePath(name), relative) << name;
}

// Each case checks the parsed segments, the canonical text, and that reparsing the canonical text
// gives the same segments. Quotes are dropped only when a segment fits the simple identifier form,
// so "`simple`" loses them while "`1st`" (leading digit) keeps them and "a-b", the non-ASCII
// segment and the space gain or keep them.
TEST(FieldPathTest, ParsesAndFormatsQuotedSegments) {
  const struct {
    std::string_view text;
    std::vector<std::string> segments;
    std::string_view canonical;
  } cases[] = {
      {"a", {"a"}, "a"},
      {"address.city", {"address", "city"}, "address.city"},
      {"_x1.Y_2", {"_x1", "Y_2"}, "_x1.Y_2"},
      {"`a.b`.c", {"a.b", "c"}, "`a.b`.c"},
      {"`simple`", {"simple"}, "simple"},
      {"`x\\`y`", {"x`y"}, "`x\\`y`"},
      {"`a\\\\b`", {"a\\b"}, "`a\\\\b`"},
      {"`1st`", {"1st"}, "`1st`"},
      {"a-b.c", {"a-b", "c"}, "`a-b`.c"},
      {"h\xc3\xa9llo", {"h\xc3\xa9llo"}, "`h\xc3\xa9llo`"},
      {"` `", {" "}, "` `"},
      {"__name__", {"__name__"}, "__name__"},
  };
  for (const auto& [text, segments, canonical] : cases) {
    const Result<FieldPath> path = FieldPath::Parse(text);
    ASSERT_TRUE(path.ok()) << text << ": " << path.status().ToString();
    EXPECT_EQ(path->segments, segments) << text;
    EXPECT_EQ(path->ToString(), canonical) << text;
    EXPECT_EQ(FieldPath::Parse(canonical)->segments, segments) << canonical;
  }
  EXPECT_TRUE(FieldPath::Parse("__name__")->IsDocumentName());
  // Two segments, so not the document name even though the first one is "__name__".
  EXPECT_FALSE(FieldPath::Parse("`__name__`.x")->IsDocumentName());
}

TEST(FieldPathTest, RejectsMalformedPaths) {
  // Among these, "``" is a quoted empty segment, "`a\\x`" escapes a character other than ` or \,
  // and "`a\\" ends right after the backslash.
  const std::string_view cases[] = {
      "", ".", "a.", ".a", "a..b", "`a", "`a`b", "``", "`a\\x`", "`a\\", "a`b", "a\\b",
  };
  for (std::string_view text : cases) {
    const Result<FieldPath> path = FieldPath::Parse(text);
    EXPECT_FALSE(path.ok()) << text;
    // Each failure must be reported as InvalidArgument, not merely as a non-ok status.
    EXPECT_EQ(path.status().code(), StatusCode::kInvalidArgument) << text;
  }
}

TEST(FieldPathTest, SetGetAndDeleteWalkNestedMaps) {
  auto path = [](std::string_view text) { return FieldPath::Parse(text).value(); };
  Map fields = {{"scalar", Value::Integer(1)}};

  SetField(fields, path("a.b.c"), Value::String("deep"));
  SetField(fields, path("scalar.x"), Value::Bool(true));  // replaces the non-map on the way
  ASSERT_NE(GetField(fields, path("a.b.c")), nullptr);
  EXPECT_EQ(*GetField(fields, path("a.b.c")), Value::String("deep"));
  EXPECT_EQ(*GetField(fields, path("scalar.x")), Value::Bool(true));
  // Fails because "a.b.c" holds a string, not a map.
  EXPECT_EQ(GetField(fields, path("a.b.c.d")), nullptr);  // through a string
  EXPECT_EQ(GetField(fields, path("a.missing")), nullptr);

  DeleteField(fields, path("a.b.c"));
  DeleteField(fields, path("nothing.here"));
  EXPECT_EQ(GetField(fields, path("a.b.c")), nullptr);
  // Deleting the leaf leaves its parent as an empty map rather than removing it.
  EXPECT_EQ(*GetField(fields, path("a.b")), Value::FromMap({}));
  // Only "scalar" and "a" remain at the top: deleting "nothing.here" created no entry.
  EXPECT_EQ(fields.size(), 2u);
}

}  // namespace
}  // namespace kelvra::store
