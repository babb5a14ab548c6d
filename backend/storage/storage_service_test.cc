/*
 * Exercises StorageService end to end over HTTP, the way the JS SDK calls it. Each fixture test
 * opens an AuthService and a StorageService over one temporary data directory, registers both on a
 * test server with an access check that refuses signed-out callers and names under "private/", and
 * signs up one user whose ID token becomes the Authorization header. Helpers build the SDK's
 * multipart upload body and percent-encoded object paths, and turn each response into an Answer.
 * Some tests count the files in data_dir/storage to show what reaches the disk; the last two tests
 * build their own server to cover the default check and Open's cleanup.
 */
#include "backend/storage/storage_service.h"

#include <gtest/gtest.h>

#include <regex>

#include "backend/auth/test_server.h"

namespace kelvra::storage {
namespace {

using nlohmann::json;

constexpr char kBucket[] = "kelvra-perfumes.appspot.com";

// Percent-encodes every byte except ASCII letters, digits and -_.!~*'(), as JavaScript's
// encodeURIComponent does. For example '/' is 0x2F, so kHex[2] and kHex[15] give "%2F"; a space
// gives "%20".
std::string EncodeComponent(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) ||
        std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

// The body uploadBytes sends: a JSON metadata part, then the bytes.
std::string MultipartBody(const json& metadata, const std::string& content_type,
                          const std::string& bytes) {
  // The boundary here must match the one UploadRaw puts in its default Content-Type; the final
  // delimiter carries the trailing "--" that closes the body.
  return "--4815162342\r\nContent-Type: application/json; charset=utf-8\r\n\r\n" + metadata.dump() +
         "\r\n--4815162342\r\nContent-Type: " + content_type + "\r\n\r\n" + bytes +
         "\r\n--4815162342--";
}

// SetUp asserts at each step, so a failing Open or sign-up stops the test before any request is
// made.
class StorageServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto auth = auth::AuthService::Open(dir_.path(), auth::AuthOptions{});
    ASSERT_TRUE(auth.ok()) << auth.status().ToString();
    auth_ = std::move(auth).value();
    auto storage = StorageService::Open(dir_.path(), kBucket);
    ASSERT_TRUE(storage.ok()) << storage.status().ToString();
    storage_ = std::move(storage).value();
    auth_->RegisterRoutes(server_.server());
    // The check denies by caller first, so a signed-out request is refused even for public names;
    // for "private/" names the message tells a write from a read, which the tests read back.
    storage_->RegisterRoutes(
        server_.server(), *auth_, [](const auto& caller, Operation op, const std::string& name) {
          if (!caller) return Status(StatusCode::kPermissionDenied, "signed out");
          // rfind at position 0 is a prefix test: it is 0 only when name starts with "private/".
          if (name.rfind("private/", 0) == 0) {
            return Status(StatusCode::kPermissionDenied,
                          op == Operation::kWrite ? "no writing here" : "no reading here");
          }
          return Status::Ok();
        });
    server_.Start();
    auto up = server_.Client().Post("/identitytoolkit.googleapis.com/v1/accounts:signUp",
                                    R"({"email":"files@example.com","password":"secret123"})",
                                    "application/json");
    ASSERT_TRUE(up && up->status == 200);
    // Storage reads "Firebase <ID token>", so the token from sign-up is stored with that scheme
    // already in front.
    authorization_ = "Firebase " + json::parse(up->body)["idToken"].get<std::string>();
  }

  struct Answer {
    int status = 0;
    json body;
    std::string raw;
    std::string content_type;
  };
  // Parsing with exceptions off turns a non-JSON body, such as downloaded bytes, into a discarded
  // value instead of throwing; a failed request yields status 0.
  static Answer From(const httplib::Result& res) {
    if (!res) return {};
    return {res->status, json::parse(res->body, nullptr, false), res->body,
            res->get_header_value("Content-Type")};
  }
  httplib::Headers Headers(bool signed_in = true) const {
    httplib::Headers h{{"X-Firebase-Storage-Version", "webjs/12.19.0"}};
    if (signed_in) h.emplace("Authorization", authorization_);
    return h;
  }
  Answer UploadRaw(const std::string& query, const std::string& body,
                   const std::string& content_type = "multipart/related; boundary=4815162342",
                   httplib::Headers headers = {}) {
    // An empty header set means "signed in", so a signed-out upload must pass a non-empty set
    // without Authorization, as the signed-out case in RefusesCallersWithoutAccess does.
    if (headers.empty()) headers = Headers();
    // The multipart protocol header is always added; RejectsMalformedUploads sends "resumable"
    // instead to show that protocol is refused.
    headers.emplace("X-Goog-Upload-Protocol", "multipart");
    return From(server_.Client().Post(std::string("/v0/b/") + kBucket + "/o" + query, headers, body,
                                      content_type.c_str()));
  }
  Answer Upload(const std::string& name, const std::string& bytes,
                const std::string& content_type = "text/plain", json metadata = json::object()) {
    metadata["name"] = name;
    metadata["contentType"] = content_type;
    // The metadata part repeats the name and content type, as uploadBytes does, while the name the
    // service stores comes from the query.
    return UploadRaw("?name=" + EncodeComponent(name),
                     MultipartBody(metadata, content_type, bytes));
  }
  Answer Get(const std::string& path_and_query, bool signed_in = true) {
    return From(server_.Client().Get(std::string("/v0/b/") + kBucket + "/o" + path_and_query,
                                     Headers(signed_in)));
  }
  // The whole name is encoded as one path segment, so "a/b" is requested as "a%2Fb".
  Answer Metadata(const std::string& name) { return Get("/" + EncodeComponent(name)); }
  // Sends no headers at all, so only the download token can grant access.
  Answer Download(const std::string& name, const std::string& token) {
    return From(server_.Client().Get(std::string("/v0/b/") + kBucket + "/o/" +
                                     EncodeComponent(name) + "?alt=media&token=" + token));
  }
  // Every file in the blob folder counts, leftovers included, which lets tests check that refused
  // uploads write nothing and replaced bytes are deleted.
  size_t FilesInStorage() const {
    return std::distance(std::filesystem::directory_iterator(dir_.path() / "storage"), {});
  }

  testing::TempDir dir_;
  testing::TestServer server_;
  std::unique_ptr<auth::AuthService> auth_;
  std::unique_ptr<StorageService> storage_;
  std::string authorization_;
};

TEST_F(StorageServiceTest, UploadedObjectsComeBackByMetadataAndDownloadUrl) {
  // Holds a NUL (hence the explicit length 18), CR LF, and a dash plus the boundary digits, one
  // dash short of a real delimiter, so a parser must not split the body there.
  const std::string binary("\0\x01\xff\r\n-4815162342\r\n", 18);  // near miss of a boundary
  const struct {
    std::string name, bytes, content_type;
  } cases[] = {
      {"dir/sub/file one.txt", "Hello, world!", "text/plain"},
      {"odd%2Fname.txt", binary, "application/octet-stream"},
      {"caf\xc3\xa9/\xe2\x82\xac.png", "", "image/png"},
  };
  // The three cases cover a space and folders, a literal "%2F" kept inside a name, and a non-ASCII
  // UTF-8 name with zero bytes of content.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer up = Upload(c.name, c.bytes, c.content_type, {{"metadata", {{"k", "v"}}}});
    ASSERT_EQ(up.status, 200) << up.raw;
    EXPECT_EQ(up.body["name"], c.name);
    EXPECT_EQ(up.body["bucket"], kBucket);
    EXPECT_EQ(up.body["size"], std::to_string(c.bytes.size()));
    EXPECT_EQ(up.body["contentType"], c.content_type);
    EXPECT_EQ(up.body["metadata"], json({{"k", "v"}}));
    EXPECT_EQ(up.body["metageneration"], "1");
    const std::string token = up.body["downloadTokens"];
    // The token must have the version 4 UUID form: "4" opens the third group and 8, 9, a or b
    // opens the fourth.
    EXPECT_TRUE(std::regex_match(
        token, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));

    Answer meta = Metadata(c.name);
    ASSERT_EQ(meta.status, 200) << meta.raw;
    // The metadata resource must equal the upload's answer field for field, custom metadata and
    // token included.
    EXPECT_EQ(meta.body, up.body);

    Answer bytes = Download(c.name, token);
    ASSERT_EQ(bytes.status, 200);
    EXPECT_EQ(bytes.raw, c.bytes);
    EXPECT_EQ(bytes.content_type, c.content_type);
  }
  EXPECT_EQ(Upload("hello.txt", "Hello, world!").body["md5Hash"], "bNNVbesNpUvKBgtMOUeYOQ==");
  // The name stored above contains a literal "%2F", sent as "%252F"; asking for "odd/name.txt"
  // finds nothing, so the escape is never decoded into a folder.
  EXPECT_EQ(Metadata("odd/name.txt").status, 404) << "%2F in a name is not a folder";
}

// Replacing must keep the download token and creation time, raise the generation and leave only
// one blob file behind.
TEST_F(StorageServiceTest, ReplacingAnObjectKeepsItsDownloadUrl) {
  const json first = Upload("photo.jpg", "first version", "image/jpeg").body;
  const json second = Upload("photo.jpg", "second", "image/jpeg").body;
  EXPECT_EQ(second["downloadTokens"], first["downloadTokens"]);
  EXPECT_EQ(second["timeCreated"], first["timeCreated"]);
  EXPECT_GT(std::stoll(second["generation"].get<std::string>()),
            std::stoll(first["generation"].get<std::string>()));
  EXPECT_EQ(Download("photo.jpg", first["downloadTokens"]).raw, "second");
  EXPECT_EQ(FilesInStorage(), 1u) << "the replaced bytes are removed";
}

// "dirx.txt" and "dir/sub2/" sit next to "dir/" in sort order, checking that folders are split
// only at the delimiter.
TEST_F(StorageServiceTest, ListsFoldersAndPagesThroughThem) {
  for (const char* name : {"dir/top.bin", "dir/sub/a.txt", "dir/sub/b.txt", "dir/sub2/c.txt",
                           "dir/z.txt", "other.txt", "dirx.txt"}) {
    ASSERT_EQ(Upload(name, "x").status, 200) << name;
  }
  const auto names = [](const json& items) {
    std::vector<std::string> out;
    for (const json& item : items) out.push_back(item["name"]);
    return out;
  };
  Answer dir = Get("?prefix=dir%2F&delimiter=%2F");
  ASSERT_EQ(dir.status, 200) << dir.raw;
  // With a delimiter, names below a deeper "/" fold into one prefix each, and only direct children
  // come back as items.
  EXPECT_EQ(dir.body["prefixes"], json({"dir/sub/", "dir/sub2/"}));
  EXPECT_EQ(names(dir.body["items"]), (std::vector<std::string>{"dir/top.bin", "dir/z.txt"}));
  EXPECT_EQ(dir.body["items"][0]["bucket"], kBucket);
  EXPECT_FALSE(dir.body.contains("nextPageToken"));

  Answer root = Get("?prefix=&delimiter=%2F");
  EXPECT_EQ(root.body["prefixes"], json({"dir/"}));
  EXPECT_EQ(names(root.body["items"]), (std::vector<std::string>{"dirx.txt", "other.txt"}));

  const struct {
    std::string query;
    size_t pages;
    std::vector<std::string> entries;
  } paged[] = {
      {"?prefix=dir%2F&delimiter=%2F&maxResults=1",
       4,
       {"dir/sub/", "dir/sub2/", "dir/top.bin", "dir/z.txt"}},
      {"?prefix=dir%2Fsub&maxResults=2", 2, {"dir/sub/a.txt", "dir/sub/b.txt", "dir/sub2/c.txt"}},
  };
  for (const auto& p : paged) {
    SCOPED_TRACE(p.query);
    std::vector<std::string> seen;
    std::string token;
    size_t pages = 0;
    do {
      Answer page = Get(p.query + (token.empty() ? "" : "&pageToken=" + token));
      ASSERT_EQ(page.status, 200) << page.raw;
      ++pages;
      for (const json& prefix : page.body["prefixes"]) seen.push_back(prefix);
      for (const std::string& name : names(page.body["items"])) seen.push_back(name);
      token = page.body.value("nextPageToken", "");
    } while (!token.empty() && pages < 10);
    EXPECT_EQ(pages, p.pages);
    EXPECT_EQ(seen, p.entries);
  }
  // A zero or non-numeric maxResults and a page token the service did not issue are answered 400.
  for (const std::string query : {"?maxResults=0", "?maxResults=x", "?pageToken=%21%21"}) {
    EXPECT_EQ(Get(query).status, 400) << query;
  }
}

TEST_F(StorageServiceTest, BadNamesAreRefusedAndNeverTouchTheDisk) {
  const std::string bad_names[] = {
      "",
      "../escape.txt",
      "a/../../escape.txt",
      "/abs.txt",
      "a/./b",
      ".",
      "..",
      "a\nb",
      std::string("a\0b", 3),
      "bad\xff.txt",
      std::string(1025, 'n'),
  };
  for (const std::string& name : bad_names) {
    SCOPED_TRACE(name);
    Answer up = UploadRaw("?name=" + EncodeComponent(name),
                          MultipartBody({{"contentType", "text/plain"}}, "text/plain", "x"));
    EXPECT_EQ(up.status, 400) << up.raw;
    EXPECT_TRUE(up.body["error"]["message"].is_string());
    // An empty name would make the metadata path end in "/o/", which names no object, so only the
    // upload is checked for it.
    if (!name.empty()) {
      EXPECT_EQ(Metadata(name).status, 400);
    }
  }
  // Nothing may be written for a refused name, neither in the blob folder nor beside or above the
  // data directory.
  EXPECT_EQ(FilesInStorage(), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "escape.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path().parent_path() / "escape.txt"));
  // 1024 bytes is the upper limit ValidateObjectName allows, so the name one byte shorter than the
  // refused one must succeed.
  EXPECT_EQ(Upload(std::string(1024, 'n'), "x").status, 200) << "1024 bytes is allowed";
}

TEST_F(StorageServiceTest, RefusesCallersWithoutAccess) {
  const std::string token = Upload("public/a.txt", "a").body["downloadTokens"];
  httplib::Headers bad_token{{"Authorization", "Firebase not-a-jwt"}};
  const struct {
    std::string what;
    Answer answer;
    int status;
  } cases[] = {
      {"wrong download token", Download("public/a.txt", "00000000-0000-4000-8000-000000000000"),
       403},
      {"no download token", Download("public/a.txt", ""), 403},
      {"missing object", Download("public/none.txt", token), 404},
      {"metadata of a missing object", Metadata("public/none.txt"), 404},
      {"upload denied by the check", Upload("private/x.txt", "x"), 403},
      {"metadata denied by the check", Metadata("private/x.txt"), 403},
      {"list denied by the check", Get("?prefix=private%2F&delimiter=%2F"), 403},
      {"signed-out upload",
       UploadRaw("?name=a.txt", MultipartBody(json::object(), "text/plain", "x"),
                 "multipart/related; boundary=4815162342",
                 {{"X-Firebase-Storage-Version", "webjs/12.19.0"}}),
       403},
      {"signed-out metadata", Get("/public%2Fa.txt", false), 403},
      {"bad ID token",
       From(server_.Client().Get(std::string("/v0/b/") + kBucket + "/o/public%2Fa.txt", bad_token)),
       401},
      {"another bucket",
       From(server_.Client().Get("/v0/b/other.appspot.com/o/public%2Fa.txt", Headers())), 404},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.answer.status, c.status) << c.what << ": " << c.answer.raw;
    // Every error body must carry the same number as the HTTP status.
    EXPECT_EQ(c.answer.body["error"]["code"], c.status) << c.what;
  }
  EXPECT_EQ(Metadata("private/x.txt").body["error"]["message"], "no reading here");
  // Without a token, the caller's own read access serves the bytes (the SDK's getBytes).
  Answer own = From(server_.Client().Get(
      std::string("/v0/b/") + kBucket + "/o/public%2Fa.txt?alt=media", Headers()));
  EXPECT_EQ(own.status, 200);
  EXPECT_EQ(own.raw, "a");
}

// Each case is sent under the same valid name, so the final 404 and empty folder show no case
// stored anything.
TEST_F(StorageServiceTest, RejectsMalformedUploads) {
  const std::string meta = R"({"contentType":"text/plain"})";
  const struct {
    std::string what, body, content_type;
    int status;
  } cases[] = {
      {"not multipart", meta, "application/json", 400},
      {"no boundary", MultipartBody(json::object(), "text/plain", "x"), "multipart/related", 400},
      {"other boundary", MultipartBody(json::object(), "text/plain", "x"),
       "multipart/related; boundary=zz", 400},
      {"no closing boundary", "--4815162342\r\n\r\n" + meta + "\r\n--4815162342\r\n\r\nx",
       "multipart/related; boundary=4815162342", 400},
      {"one part", "--4815162342\r\n\r\n" + meta + "\r\n--4815162342--",
       "multipart/related; boundary=4815162342", 400},
      {"metadata not JSON", "--4815162342\r\n\r\n{oops\r\n--4815162342\r\n\r\nx\r\n--4815162342--",
       "multipart/related; boundary=4815162342", 400},
      {"custom metadata not strings", MultipartBody({{"metadata", {{"n", 1}}}}, "text/plain", "x"),
       "multipart/related; boundary=4815162342", 400},
      {"wrong md5Hash", MultipartBody({{"md5Hash", "AAAAAAAAAAAAAAAAAAAAAA=="}}, "text/plain", "x"),
       "multipart/related; boundary=4815162342", 400},
      {"too large",
       MultipartBody(json::object(), "application/octet-stream",
                     std::string(kMaxObjectBytes + 1, 'x')),
       "multipart/related; boundary=4815162342", 413},
  };
  for (const auto& c : cases) {
    Answer up = UploadRaw("?name=upload.txt", c.body, c.content_type);
    EXPECT_EQ(up.status, c.status) << c.what << ": " << up.raw;
    EXPECT_EQ(up.body["error"]["code"], c.status) << c.what;
  }
  httplib::Headers resumable = Headers();
  resumable.emplace("X-Goog-Upload-Protocol", "resumable");
  auto res = server_.Client().Post(std::string("/v0/b/") + kBucket + "/o?name=a.txt", resumable, "",
                                   "application/json");
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(FilesInStorage(), 0u);
  EXPECT_EQ(Metadata("upload.txt").status, 404);
}

// Passing nullptr builds an empty AccessCheck, which RegisterRoutes treats as the default: any
// signed-in caller may write anywhere, and a signed-out one nowhere.
TEST(StorageDefaultCheckTest, SignedInCallersMayDoEverythingSignedOutOnesNothing) {
  testing::TempDir dir;
  testing::TestServer server;
  auto auth = auth::AuthService::Open(dir.path(), auth::AuthOptions{});
  auto storage = StorageService::Open(dir.path(), kBucket);
  ASSERT_TRUE(auth.ok() && storage.ok());
  (*auth)->RegisterRoutes(server.server());
  (*storage)->RegisterRoutes(server.server(), **auth, nullptr);
  server.Start();
  auto user = (*auth)->CreateUser("staff@example.com", "secret123", true);
  ASSERT_TRUE(user.ok());
  auto in = server.Client().Post("/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword",
                                 R"({"email":"staff@example.com","password":"secret123"})",
                                 "application/json");
  const std::string id_token = json::parse(in->body)["idToken"];
  const std::string body = MultipartBody(json::object(), "text/plain", "x");
  const std::string path = std::string("/v0/b/") + kBucket + "/o?name=any%2Fwhere.txt";
  const char* type = "multipart/related; boundary=4815162342";
  // Without Authorization the same upload is refused 403; with the user's ID token it succeeds.
  EXPECT_EQ(server.Client().Post(path, body, type)->status, 403);
  EXPECT_EQ(
      server.Client().Post(path, {{"Authorization", "Firebase " + id_token}}, body, type)->status,
      200);
}

// A file no object row refers to, like one left by an interrupted upload, must be gone after Open.
TEST(StorageOpenTest, RemovesBytesNoObjectRefersTo) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "storage");
  std::ofstream(dir.path() / "storage" / "tmp-leftover") << "partial";
  ASSERT_TRUE(StorageService::Open(dir.path(), kBucket).ok());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "storage"));
}

}  // namespace
}  // namespace kelvra::storage
