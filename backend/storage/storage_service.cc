/*
 * Serves uploads, listings and reads of stored objects over HTTP under /v0/b/<bucket>/o, keeping
 * each object's metadata as a SQLite row and its bytes as a file in data_dir/storage named by a
 * random hex string. Open prepares the directory and table and deletes files no row names;
 * RegisterRoutes must run next, since it stores the auth service and access check the handlers
 * use. Each handler authenticates with Caller, checks the operation with Allowed, then reads or
 * writes under db_mu_, which also covers reading an object's file. Save writes the new file before
 * committing its row and deletes a replaced file only after the commit, so a row always names a
 * complete file.
 */
#include "backend/storage/storage_service.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "backend/auth/jwt.h"
#include "backend/sqlite/sqlite.h"
#include "backend/storage/multipart.h"
#include "common/crypto.h"

namespace kelvra::storage {
namespace {

using nlohmann::json;

// Both the page size used without maxResults and the upper limit applied to it.
constexpr size_t kDefaultPageSize = 1000;
// The writable fields kept as given (besides name, contentType and metadata).
constexpr const char* kPassThroughFields[] = {"cacheControl", "contentDisposition",
                                              "contentEncoding", "contentLanguage"};

// --- SQLite ---------------------------------------------------------------------------------

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS storage_objects(
  name TEXT PRIMARY KEY,
  blob TEXT NOT NULL,
  size INTEGER NOT NULL,
  content_type TEXT NOT NULL,
  md5_hash TEXT NOT NULL,
  generation INTEGER NOT NULL,
  metageneration INTEGER NOT NULL,
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL,
  download_token TEXT NOT NULL,
  extra TEXT NOT NULL);
)sql";

constexpr const char* kObjectColumns =
    "name, blob, size, content_type, md5_hash, generation, metageneration, created_ms, "
    "updated_ms, download_token, extra";

// --- Small helpers --------------------------------------------------------------------------

std::string Hex(const unsigned char* bytes, size_t n) {
  // sodium_bin2hex writes a terminating NUL, so the buffer needs one extra byte, which pop_back
  // then drops.
  std::string hex(n * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes, n);
  hex.pop_back();
  return hex;
}

// Each random byte becomes two hex characters, so RandomHex(16), used for file names, gives 32
// characters.
std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  return Hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

// A random (version 4) UUID.
std::string RandomUuid() {
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  // Sets the version nibble to 4 and the two variant bits to 10, as a version 4 UUID requires; the
  // other 122 bits stay random.
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  // The 32 hex characters are cut 8-4-4-4-12 around the dashes.
  const std::string h = Hex(b, sizeof b);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

// The md5Hash format: the raw 16-byte MD5 digest in standard Base64, 24 characters with padding.
std::string Md5Base64(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
  return Base64Encode(std::string_view(reinterpret_cast<const char*>(digest), len));
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Formats milliseconds as UTC with a millisecond fraction; for example 1500 ms gives seconds 01
// and fraction .500 in the trailing "ss.mmmZ".
std::string IsoTime(int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm;
  gmtime_r(&seconds, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return text;
}

// Like JavaScript's encodeURIComponent.
std::string PercentEncode(std::string_view s) {
  // Letters, digits and -_.!~*'() stay as they are, and every other byte, including each byte of a
  // UTF-8 sequence, becomes %XX in upper case; "a b/c" becomes "a%20b%2Fc".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) ||
        std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Strict: "%" must start two hex digits; "+" stays "+" as it does in a path.
std::optional<std::string> PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Rejects a "%" with fewer than two characters after it or with non-hex digits: "%2F" decodes
    // to "/", while "%4" at the end or "%G1" make the whole path invalid.
    if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      return std::nullopt;
    }
    out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  return out;
}

// Checks UTF-8 by the lead byte's length class, then requires each continuation byte to start with
// bits 10 and rebuilds the code point from the low bits.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = s[i];
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      len = 2, cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      len = 3, cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the string is invalid.
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char cc = s[i + k];
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Overlong forms, surrogates and values past Unicode are not UTF-8.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin is indexed by sequence length, so for example C0 80, which decodes to 0 in two bytes,
    // is rejected as overlong.
    if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += len;
  }
  return true;
}

// Invalid UTF-8 in strings is replaced instead of throwing, so an error or listing response can
// always be serialized.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

void SendError(httplib::Response& res, int status, std::string_view message) {
  res.status = status;
  // Every error has the same JSON shape, {"error": {"code", "message"}}, with the HTTP status
  // repeated in code.
  res.set_content(Dump({{"error", {{"code", status}, {"message", std::string(message)}}}}),
                  "application/json");
}

// Our own failures: retrying helps when the database is busy, not otherwise.
void SendStatus(httplib::Response& res, const Status& status) {
  // Maps status codes to HTTP: the caller sees the message for 400, 403 and 404, a fixed text for
  // 503, and only a generic 500 for anything else, whose details go to stderr.
  switch (status.code()) {
    case StatusCode::kInvalidArgument:
      return SendError(res, 400, status.message());
    case StatusCode::kNotFound:
      return SendError(res, 404, status.message());
    case StatusCode::kPermissionDenied:
      return SendError(res, 403, status.message());
    case StatusCode::kUnavailable:
      return SendError(res, 503, "storage is busy, try again");
    default:
      std::cerr << "storage: " << status.ToString() << "\n";
      return SendError(res, 500, "internal error");
  }
}

// Writes bytes to dir/name through a temporary file, so a reader or a crash never sees a
// partial file under the final name.
Status WriteFileAtomically(const std::filesystem::path& dir, const std::string& name,
                           std::string_view bytes) {
  // The temporary file sits in the same directory, so the rename below stays on one filesystem;
  // O_EXCL makes creation fail instead of reusing an existing file.
  const std::filesystem::path tmp = dir / ("tmp-" + RandomHex(8));
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return Status(StatusCode::kIo, "cannot create a file: " + std::string(std::strerror(errno)));
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A write interrupted by a signal is retried; a zero-byte write counts as a failure, so the
    // loop cannot spin forever.
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // fsync runs before the rename so the final name never points at bytes still only in cache.
  ok = ok && ::fsync(fd) == 0;
  // close is written first so the descriptor is closed even after an earlier failure.
  ok = ::close(fd) == 0 && ok;
  std::error_code ec;
  // rename replaces any file already at the target name.
  if (ok) std::filesystem::rename(tmp, dir / name, ec);
  if (!ok || ec) {
    // On any failure the temporary file is removed and only a generic I/O status is returned.
    std::filesystem::remove(tmp, ec);
    return Status(StatusCode::kIo, "cannot write an object's bytes");
  }
  return Status::Ok();
}

// A list page position: after an item ("i" + name) or after every name under a collapsed
// prefix ("p" + prefix). Opaque to clients.
struct PagePosition {
  // after_prefix selects which kind of position key holds: an item name or a collapsed prefix.
  bool after_prefix = false;
  std::string key;
};
std::string EncodePageToken(const PagePosition& p) {
  // The one-letter tag is prepended before encoding; the item "a/b" becomes the Base64url text of
  // "ia/b".
  return auth::Base64UrlEncode((p.after_prefix ? "p" : "i") + p.key);
}
std::optional<PagePosition> DecodePageToken(std::string_view token) {
  std::optional<std::string> raw = auth::Base64UrlDecode(token);
  // A token that does not decode, decodes to nothing, or carries another tag is rejected as a
  // whole.
  if (!raw || raw->empty() || ((*raw)[0] != 'i' && (*raw)[0] != 'p')) return std::nullopt;
  return PagePosition{(*raw)[0] == 'p', raw->substr(1)};
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  // substr clamps, so a prefix longer than s simply fails to match.
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Validates a name before it is stored or looked up: non-empty, at most 1024 bytes, valid UTF-8,
// no NUL, CR or LF, no leading "/", and no "." or ".." segment.
Status ValidateObjectName(std::string_view name) {
  if (name.empty()) return Status::InvalidArgument("the object name is empty");
  if (name.size() > 1024) return Status::InvalidArgument("the object name is over 1024 bytes");
  if (!IsValidUtf8(name)) return Status::InvalidArgument("the object name is not UTF-8");
  // The explicit length 3 keeps the NUL in the search set; a plain C string would end before it.
  if (name.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) {
    return Status::InvalidArgument("the object name contains NUL, CR or LF");
  }
  if (name.front() == '/') return Status::InvalidArgument("the object name starts with \"/\"");
  size_t start = 0;
  // Using <= visits the segment after the last "/", even an empty one, so "a/.." is rejected while
  // "a/" and "a//b" pass.
  while (start <= name.size()) {
    const size_t end = std::min(name.find('/', start), name.size());
    const std::string_view segment = name.substr(start, end - start);
    if (segment == "." || segment == "..") {
      return Status::InvalidArgument("the object name has a \".\" or \"..\" segment");
    }
    start = end + 1;
  }
  return Status::Ok();
}

// One stored object: its row in storage_objects, field for field.
struct StoredObject {
  std::string name;
  // The file name under the blob directory, not the object name.
  std::string blob;
  int64_t size = 0;
  std::string content_type;
  std::string md5_hash;
  // Set from the clock in microseconds when saved, and never lower than the previous generation
  // plus 1.
  int64_t generation = 0;
  int64_t metageneration = 0;
  int64_t created_ms = 0;
  int64_t updated_ms = 0;
  // A UUID set at first upload and kept on replacement; a media download must present it unless
  // the caller's own access is checked.
  std::string download_token;
  json extra;  // custom "metadata" and the pass-through fields
};

namespace {

StoredObject ReadObject(const sqlite::Statement& s);

}  // namespace

// Takes ownership of db: the destructor closes it.
StorageService::StorageService(sqlite3* db, std::filesystem::path blob_dir, std::string bucket)
    : db_(db), blob_dir_(std::move(blob_dir)), bucket_(std::move(bucket)) {}

StorageService::~StorageService() { sqlite3_close_v2(db_); }

// Order matters: libsodium must start before any random name or token is made, and the directory
// must exist before the sweep below lists it.
Result<std::unique_ptr<StorageService>> StorageService::Open(const std::filesystem::path& data_dir,
                                                             std::string bucket) {
  if (sodium_init() < 0) return Status(StatusCode::kInternal, "libsodium failed to start");
  const std::filesystem::path blob_dir = data_dir / "storage";
  std::error_code ec;
  std::filesystem::create_directories(blob_dir, ec);
  if (ec)
    return Status(StatusCode::kIo, "cannot create " + blob_dir.string() + ": " + ec.message());
  Result<sqlite3*> opened =
      sqlite::OpenDatabase(data_dir / "kelvra.db", kSchema, "storage tables");
  if (!opened.ok()) return opened.status();
  sqlite3* db = *opened;
  // The service owns db from here, so every later error return still closes the database through
  // the destructor.
  std::unique_ptr<StorageService> service(new StorageService(db, blob_dir, std::move(bucket)));
  // Files no row names were left between writing the bytes and committing the metadata.
  std::set<std::string> referenced;
  sqlite::Statement s(db, "SELECT blob FROM storage_objects");
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) referenced.insert(s.Text(0));
  if (rc != SQLITE_DONE) return s.Error("reading the object table");
  // Every file no row names is removed, including temporary files left by an interrupted write; a
  // directory listing error just skips the sweep.
  for (const auto& entry : std::filesystem::directory_iterator(blob_dir, ec)) {
    if (!referenced.contains(entry.path().filename().string())) {
      std::filesystem::remove(entry.path(), ec);
    }
  }
  return service;
}

// --- Access -------------------------------------------------------------------------------

std::optional<std::optional<auth::Identity>> StorageService::Caller(const httplib::Request& req,
                                                                    httplib::Response& res) const {
  // The nested optional separates the outcomes: an empty outer value means an error response was
  // already sent, an empty inner value means the request had no credentials and continues as
  // anonymous.
  Result<std::optional<auth::Identity>> caller =
      auth_->VerifyAuthorization(req.get_header_value("Authorization"));
  if (caller.ok()) return *caller;
  // A rejected credential becomes 401 rather than 403, so the client can tell it to sign in again.
  if (caller.status().code() == StatusCode::kPermissionDenied) {
    SendError(res, 401, caller.status().message());
  } else {
    SendStatus(res, caller.status());
  }
  return std::nullopt;
}

// With an access check installed, it alone decides, anonymous callers included; without one, any
// signed-in caller may do anything and anonymous callers are refused.
bool StorageService::Allowed(const std::optional<auth::Identity>& caller, Operation op,
                             const std::string& name, httplib::Response& res) const {
  Status verdict;
  if (check_) {
    verdict = check_(caller, op, name);
  } else if (!caller) {
    verdict = Status(StatusCode::kPermissionDenied, "sign in to use storage");
  }
  if (verdict.ok()) return true;
  // A refusal without a message still gets a readable reason.
  SendError(res, 403, verdict.message().empty() ? "permission denied" : verdict.message());
  return false;
}

// --- Objects ------------------------------------------------------------------------------

namespace {

StoredObject ReadObject(const sqlite::Statement& s) {
  StoredObject o;
  o.name = s.Text(0);
  o.blob = s.Text(1);
  o.size = s.Int(2);
  o.content_type = s.Text(3);
  o.md5_hash = s.Text(4);
  o.generation = s.Int(5);
  o.metageneration = s.Int(6);
  o.created_ms = s.Int(7);
  o.updated_ms = s.Int(8);
  o.download_token = s.Text(9);
  // Parsing without exceptions: a damaged extra column becomes an empty object instead of failing
  // the read.
  o.extra = json::parse(s.Text(10), nullptr, false);
  if (!o.extra.is_object()) o.extra = json::object();
  return o;
}

}  // namespace

Result<StorageService::Object> StorageService::Find(const std::string& name) const {
  // Held for the whole statement, since every database call on db_ goes through this mutex.
  std::lock_guard lock(db_mu_);
  sqlite::Statement s(
      db_,
      (std::string("SELECT ") + kObjectColumns + " FROM storage_objects WHERE name = ?1").c_str());
  s.Bind(1, name);
  const int rc = s.Step();
  if (rc == SQLITE_ROW) return ReadObject(s);
  // A missing row is NotFound; any other step result is reported as a database error.
  if (rc == SQLITE_DONE) return Status::NotFound("no object named \"" + name + "\"");
  return s.Error("finding an object");
}

// Builds the JSON resource the client expects: numbers as decimal strings, times as ISO text, and
// the etag equal to the MD5 hash.
json StorageService::Resource(const Object& o) const {
  // rfind returns npos when there is no "/", and npos + 1 wraps to 0, so the whole name is used;
  // "a/b c.png" gives the file name "b%20c.png".
  const std::string last_segment = o.name.substr(o.name.rfind('/') + 1);
  json r = {{"name", o.name},
            {"bucket", bucket_},
            {"generation", std::to_string(o.generation)},
            {"metageneration", std::to_string(o.metageneration)},
            {"contentType", o.content_type},
            {"timeCreated", IsoTime(o.created_ms)},
            {"updated", IsoTime(o.updated_ms)},
            {"storageClass", "STANDARD"},
            {"size", std::to_string(o.size)},
            {"md5Hash", o.md5_hash},
            {"etag", o.md5_hash},
            {"contentEncoding", "identity"},
            {"contentDisposition", "inline; filename*=utf-8''" + PercentEncode(last_segment)},
            {"downloadTokens", o.download_token}};
  // These run after the defaults, so a stored contentDisposition or contentEncoding replaces the
  // computed one.
  for (const char* field : kPassThroughFields) {
    if (o.extra.contains(field)) r[field] = o.extra[field];
  }
  if (o.extra.contains("metadata")) r["metadata"] = o.extra["metadata"];
  return r;
}

// Keeps a pointer to auth, which must outlive this service, and installs the access check before
// any route can run.
void StorageService::RegisterRoutes(httplib::Server& server, const auth::AuthService& auth,
                                    AccessCheck check) {
  auth_ = &auth;
  check_ = std::move(check);
  const auto guarded =
      [this](void (StorageService::*method)(const httplib::Request&, httplib::Response&)) {
        // Every handler first checks that the captured bucket equals bucket_, answering 404
        // otherwise, and any exception becomes a generic 500 instead of escaping into the server.
        return [this, method](const httplib::Request& req, httplib::Response& res) {
          try {
            if (req.matches[1] != bucket_) return SendError(res, 404, "no such bucket");
            (this->*method)(req, res);
          } catch (const std::exception& e) {
            std::cerr << "storage: handler failed: " << e.what() << "\n";
            SendError(res, 500, "internal error");
          } catch (...) {
            SendError(res, 500, "internal error");
          }
        };
      };
  server.Post(R"(/v0/b/([^/]+)/o)", guarded(&StorageService::HandleUpload));
  server.Get(R"(/v0/b/([^/]+)/o)", guarded(&StorageService::HandleList));
  // [\s\S]+ lets the object part span slashes; HandleGet rereads the name from the raw target
  // rather than from this match.
  server.Get(R"(/v0/b/([^/]+)/o/([\s\S]+))", guarded(&StorageService::HandleGet));
}

// Accepts one multipart upload: authenticate, parse the two parts, check the metadata's field
// types, settle and check the name, check access and size, verify the optional MD5, choose a
// content type, then save and answer with the resource.
void StorageService::HandleUpload(const httplib::Request& req, httplib::Response& res) {
  const std::optional<std::optional<auth::Identity>> caller = Caller(req, res);
  if (!caller) return;
  const std::string protocol = req.get_header_value("X-Goog-Upload-Protocol");
  // A missing protocol header is accepted as multipart.
  if (!protocol.empty() && protocol != "multipart") {
    return SendError(res, 400, "only multipart uploads are supported");
  }
  // An early limit of the object maximum plus 1 MiB for the metadata part and framing; the media
  // part itself is held to the exact limit below.
  if (req.body.size() > kMaxObjectBytes + (1u << 20)) {
    return SendError(res, 413, "the object is larger than 20 MiB");
  }
  Result<std::string> boundary = MultipartBoundary(req.get_header_value("Content-Type"));
  if (!boundary.ok()) return SendStatus(res, boundary.status());
  Result<std::vector<Part>> parts = ParseMultipart(req.body, *boundary);
  if (!parts.ok()) return SendStatus(res, parts.status());
  // The metadata part must come first and the media part second; any other count is refused.
  if (parts->size() != 2) {
    return SendError(res, 400, "a multipart upload has a metadata part and a media part");
  }
  // Parsed without exceptions: invalid JSON becomes a discarded value, which is not an object.
  const json metadata = json::parse((*parts)[0].content, nullptr, false);
  if (!metadata.is_object()) return SendError(res, 400, "the metadata part is not a JSON object");
  const auto string_field = [&metadata](const char* key) -> std::optional<std::string> {
    const auto it = metadata.find(key);
    if (it == metadata.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  for (const char* key : {"name", "contentType", "md5Hash", "cacheControl", "contentDisposition",
                          "contentEncoding", "contentLanguage"}) {
    // Each known field may be a string or null; null is then treated as absent, since string_field
    // returns nothing for it.
    if (metadata.contains(key) && !metadata[key].is_string() && !metadata[key].is_null()) {
      return SendError(res, 400, std::string("metadata field \"") + key + "\" must be a string");
    }
  }
  json custom = json::object();
  if (metadata.contains("metadata") && !metadata["metadata"].is_null()) {
    if (!metadata["metadata"].is_object()) {
      return SendError(res, 400, "custom metadata must be an object of strings");
    }
    for (const auto& [key, value] : metadata["metadata"].items()) {
      // Custom values must be strings; keys with null values are dropped rather than stored.
      if (value.is_null()) continue;  // the SDK's way of leaving a key out
      if (!value.is_string()) return SendError(res, 400, "custom metadata values must be strings");
      custom[key] = value;
    }
  }

  // A name query parameter takes precedence over the metadata's name, and no name at all ends as
  // an empty name that validation rejects.
  const std::string name =
      req.has_param("name") ? req.get_param_value("name") : string_field("name").value_or("");
  if (Status s = ValidateObjectName(name); !s.ok()) return SendStatus(res, s);
  // Access is checked only after the name is valid, so the check never sees an unusable name.
  if (!Allowed(*caller, Operation::kWrite, name, res)) return;

  const std::string_view bytes = (*parts)[1].content;
  if (bytes.size() > kMaxObjectBytes)
    return SendError(res, 413, "the object is larger than 20 MiB");
  const std::string md5 = Md5Base64(bytes);
  // The hash is checked only when the client sent one.
  if (const auto claimed = string_field("md5Hash"); claimed && *claimed != md5) {
    return SendError(res, 400, "the bytes do not match md5Hash");
  }
  // The content type comes from the metadata, then from the media part's own header, then falls
  // back to application/octet-stream; empty values count as missing at each step.
  std::string content_type = string_field("contentType").value_or("");
  if (content_type.empty()) {
    const auto it = (*parts)[1].headers.find("content-type");
    content_type = it != (*parts)[1].headers.end() && !it->second.empty()
                       ? it->second
                       : "application/octet-stream";
  }
  // Only pass-through fields given as strings are kept, and custom metadata is stored only when it
  // has at least one key.
  json extra = json::object();
  for (const char* field : kPassThroughFields) {
    if (auto value = string_field(field)) extra[field] = *value;
  }
  if (!custom.empty()) extra["metadata"] = custom;

  auto object = Save(name, bytes, content_type, md5, std::move(extra));
  if (!object.ok()) return SendStatus(res, object.status());
  res.status = 200;
  res.set_content(Dump(Resource(*object)), "application/json");
}

// Stores bytes for server-side callers with no caller or access check, and returns the object's
// download token for DownloadUrl.
Result<std::string> StorageService::Put(const std::string& name, std::string_view bytes,
                                        const std::string& content_type) {
  if (Status s = ValidateObjectName(name); !s.ok()) return s;
  if (bytes.size() > kMaxObjectBytes) return Status::InvalidArgument("the object is too large");
  auto object = Save(name, bytes, content_type, Md5Base64(bytes), json::object());
  if (!object.ok()) return object.status();
  return object->download_token;
}

// The name is percent-encoded so a "/" becomes %2F and survives HandleGet's raw path decoding;
// name "a/b" gives base_url + "/v0/b/" + bucket + "/o/a%2Fb?alt=media&token=" + token.
std::string StorageService::DownloadUrl(std::string_view base_url, const std::string& name,
                                        const std::string& token) const {
  return std::string(base_url) + "/v0/b/" + bucket_ + "/o/" + PercentEncode(name) +
         "?alt=media&token=" + token;
}

// Writes the bytes under a fresh file name, then inserts or replaces the row in one transaction.
// On failure the new file is removed and any old object stays as it was; on success the replaced
// file is removed.
Result<StorageService::Object> StorageService::Save(const std::string& name,
                                                    std::string_view bytes,
                                                    const std::string& content_type,
                                                    const std::string& md5, json extra) {
  // A fresh file per save means the old file stays readable until the new row is committed.
  const std::string blob = RandomHex(16);
  if (Status s = WriteFileAtomically(blob_dir_, blob, bytes); !s.ok()) return s;

  Object object;
  std::string replaced_blob;
  Status failed;
  {
    std::lock_guard lock(db_mu_);
    const int64_t now = NowMs();
    // Generation starts at the clock in microseconds and metageneration at 1; created, updated and
    // token are provisional until the old row is read.
    object = Object{name,
                    blob,
                    static_cast<int64_t>(bytes.size()),
                    content_type,
                    md5,
                    now * 1000,
                    1,
                    now,
                    now,
                    RandomUuid(),
                    extra};
    // IMMEDIATE takes the write lock before the old row is read, so no other connection can change
    // the row between that read and the replace.
    failed = sqlite::Exec(db_, "BEGIN IMMEDIATE", "storage");
    if (failed.ok()) {
      sqlite::Statement old(db_,
               "SELECT blob, generation, created_ms, download_token FROM storage_objects "
               "WHERE name = ?1");
      old.Bind(1, name);
      const int rc = old.Step();
      if (rc == SQLITE_ROW) {
        replaced_blob = old.Text(0);
        // Generations only grow; a replaced object keeps its download URL working.
        object.generation = std::max(object.generation, old.Int(1) + 1);
        // A replacement keeps the original creation time and download token.
        object.created_ms = old.Int(2);
        object.download_token = old.Text(3);
      } else if (rc != SQLITE_DONE) {
        failed = old.Error("reading an object");
      }
    }
    if (failed.ok()) {
      sqlite::Statement put(db_,
               "INSERT OR REPLACE INTO storage_objects(name, blob, size, content_type, md5_hash, "
               "generation, metageneration, created_ms, updated_ms, download_token, extra) "
               "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
      put.Bind(1, object.name).Bind(2, object.blob).Bind(3, object.size);
      put.Bind(4, object.content_type).Bind(5, object.md5_hash).Bind(6, object.generation);
      put.Bind(7, object.metageneration).Bind(8, object.created_ms).Bind(9, object.updated_ms);
      put.Bind(10, object.download_token).Bind(11, Dump(object.extra));
      if (put.Step() != SQLITE_DONE) failed = put.Error("storing an object");
    }
    if (failed.ok()) failed = sqlite::Exec(db_, "COMMIT", "storage");
    // Any failure in the transaction rolls it back; the rollback's own status is ignored because
    // failed already holds the reason.
    if (!failed.ok()) (void)sqlite::Exec(db_, "ROLLBACK", "storage");
  }
  std::error_code ec;
  if (!failed.ok()) {
    // Only the new file is removed; a replaced object's file and row stay untouched.
    std::filesystem::remove(blob_dir_ / blob, ec);
    return failed;
  }
  // Runs outside the lock, but the row no longer names this file, and a reader that found the old
  // row held db_mu_ through its read, so that read has already finished.
  if (!replaced_blob.empty()) std::filesystem::remove(blob_dir_ / replaced_blob, ec);
  return object;
}

// Lists names under prefix in byte order, folding names that hold delimiter after the prefix into
// one prefix entry each, and pages through with an opaque token that records the last entry shown.
void StorageService::HandleList(const httplib::Request& req, httplib::Response& res) {
  const std::optional<std::optional<auth::Identity>> caller = Caller(req, res);
  if (!caller) return;
  const std::string prefix = req.get_param_value("prefix");
  const std::string delimiter = req.get_param_value("delimiter");
  size_t page_size = kDefaultPageSize;
  if (req.has_param("maxResults")) {
    const std::string text = req.get_param_value("maxResults");
    // Up to 9 digits keeps stoul from overflowing; zero and non-digits are refused, and larger
    // values are capped at the default page size.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos || std::stoul(text) == 0) {
      return SendError(res, 400, "maxResults must be a positive whole number");
    }
    page_size = std::min<size_t>(std::stoul(text), kDefaultPageSize);
  }
  std::optional<PagePosition> after;
  // An empty pageToken is treated like none.
  if (req.has_param("pageToken") && !req.get_param_value("pageToken").empty()) {
    after = DecodePageToken(req.get_param_value("pageToken"));
    if (!after) return SendError(res, 400, "invalid pageToken");
  }
  // Access is checked once, against the prefix; the listed names are not checked one by one.
  if (!Allowed(*caller, Operation::kRead, prefix, res)) return;

  json items = json::array();
  json prefixes = json::array();
  std::optional<PagePosition> last;
  bool more = false;
  {
    std::lock_guard lock(db_mu_);
    // Names sort byte-wise, so everything under prefix is one contiguous run from here.
    sqlite::Statement s(db_, "SELECT name FROM storage_objects WHERE name >= ?1 ORDER BY name");
    // Starts at whichever is later of the page token's key and the prefix; a token key before the
    // prefix cannot skip past names under it.
    s.Bind(1, after && after->key > prefix ? after->key : prefix);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
      const std::string name = s.Text(0);
      // Byte order keeps names under the prefix contiguous, so the first name outside it ends the
      // scan.
      if (!StartsWith(name, prefix)) break;
      // An item token skips names up to and including its name; a prefix token skips every name
      // under that prefix, which the previous page already showed.
      if (after && (after->after_prefix ? StartsWith(name, after->key) : name <= after->key)) {
        continue;
      }
      PagePosition entry{false, name};
      if (!delimiter.empty()) {
        // The delimiter is searched only after the prefix: with prefix "a/" and delimiter "/",
        // "a/b/c" folds into "a/b/" and "a/x" stays an item.
        const size_t cut = name.find(delimiter, prefix.size());
        if (cut != std::string::npos) entry = {true, name.substr(0, cut + delimiter.size())};
      }
      // Names under a prefix already listed on this page add nothing.
      if (entry.after_prefix && last && last->after_prefix && last->key == entry.key) continue;
      // The page is declared full only when one more distinct entry exists, so nextPageToken is
      // never set on the final page.
      if (items.size() + prefixes.size() == page_size) {
        more = true;
        break;
      }
      (entry.after_prefix ? prefixes : items)
          .push_back(entry.after_prefix ? json(entry.key)
                                        : json{{"name", entry.key}, {"bucket", bucket_}});
      last = std::move(entry);
    }
    // A failed step turns into an error response even when some entries were already collected.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return SendStatus(res, s.Error("listing objects"));
  }
  json body = {{"prefixes", prefixes}, {"items", items}};
  // last holds the final entry on this page, and page_size is at least 1, so it is set whenever
  // more is.
  if (more) body["nextPageToken"] = EncodePageToken(*last);
  res.status = 200;
  res.set_content(Dump(body), "application/json");
}

// Reads metadata, or bytes with alt=media. Bytes need the stored download token, or, when no token
// is given, an Authorization header whose caller may read the object.
void StorageService::HandleGet(const httplib::Request& req, httplib::Response& res) {
  // The name comes from the raw target: httplib's decoded path has lost the difference
  // between "/" and "%2F", and decodes more than percent escapes.
  const std::string_view target(req.target);
  const std::string_view raw_path = target.substr(0, target.find('?'));
  // Searches for the "/" after the bucket segment; the guarded wrapper has already checked the
  // bucket, so this only finds where the name starts.
  const size_t bucket_end = raw_path.find('/', std::string_view("/v0/b/").size());
  if (bucket_end == std::string_view::npos || raw_path.substr(bucket_end, 3) != "/o/") {
    return SendError(res, 400, "malformed object path");
  }
  // Decoding strictly turns "a%2Fb" into the name "a/b", and a stray "%" refuses the request
  // instead of guessing.
  const std::optional<std::string> name = PercentDecode(raw_path.substr(bucket_end + 3));
  if (!name) return SendError(res, 400, "malformed object path");
  if (Status s = ValidateObjectName(*name); !s.ok()) return SendStatus(res, s);

  // A metadata request always needs a caller allowed to read the name.
  if (req.get_param_value("alt") != "media") {
    const std::optional<std::optional<auth::Identity>> caller = Caller(req, res);
    if (!caller || !Allowed(*caller, Operation::kRead, *name, res)) return;
    Result<Object> object = Find(*name);
    if (!object.ok()) return SendStatus(res, object.status());
    res.status = 200;
    res.set_content(Dump(Resource(*object)), "application/json");
    return;
  }

  // A matching token grants the download by itself, without Caller or the access check.
  const std::string token = req.get_param_value("token");
  if (token.empty()) {
    // Without a download token the caller's own access decides (the SDK's getBytes).
    if (req.get_header_value("Authorization").empty()) {
      return SendError(res, 403, "a download token is required");
    }
    const std::optional<std::optional<auth::Identity>> caller = Caller(req, res);
    if (!caller || !Allowed(*caller, Operation::kRead, *name, res)) return;
  }
  std::string content;
  Object object;
  {
    std::lock_guard lock(db_mu_);
    sqlite::Statement s(db_, (std::string("SELECT ") + kObjectColumns + " FROM storage_objects WHERE name = ?1")
                    .c_str());
    s.Bind(1, *name);
    const int rc = s.Step();
    // A missing object gives 404 before any token comparison.
    if (rc == SQLITE_DONE) return SendError(res, 404, "no object named \"" + *name + "\"");
    if (rc != SQLITE_ROW) return SendStatus(res, s.Error("finding an object"));
    object = ReadObject(s);
    // Lengths are compared first because sodium_memcmp compares a fixed count; the byte comparison
    // takes the same time wherever the first difference is.
    if (!token.empty() &&
        (token.size() != object.download_token.size() ||
         sodium_memcmp(token.data(), object.download_token.data(), token.size()) != 0)) {
      return SendError(res, 403, "the download token does not match");
    }
    // Read under the lock: an upload replacing the object deletes this file afterwards.
    std::ifstream in(blob_dir_ / object.blob, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // A file that cannot be opened or read fails the request instead of sending an empty body.
    if (!in) return SendStatus(res, Status(StatusCode::kIo, "cannot read an object's bytes"));
    content = std::move(bytes).str();
  }
  res.status = 200;
  if (object.extra.contains("cacheControl")) {
    // Only string values are ever stored for cacheControl, so get<std::string> does not throw
    // here.
    res.set_header("Cache-Control", object.extra["cacheControl"].get<std::string>());
  }
  // Taken from Resource so a stored contentDisposition overrides the computed inline one, as it
  // does in metadata responses.
  res.set_header("Content-Disposition", Resource(object)["contentDisposition"].get<std::string>());
  res.set_header("Content-Type", object.content_type);
  res.body = std::move(content);
}

}  // namespace kelvra::storage
