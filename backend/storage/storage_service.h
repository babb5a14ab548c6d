// Firebase Storage for the local backend: the JSON/REST calls the JS SDK makes for
// uploadBytes (multipart), list/listAll, getMetadata/getDownloadURL and the download URL.
//
// Object bytes live in data_dir/storage/ under generated file names (never derived from the
// object name, so no name can address a file outside that folder); metadata lives in the
// table storage_objects of data_dir/kelvra.db.
#ifndef KELVRA_BACKEND_STORAGE_STORAGE_SERVICE_H_
#define KELVRA_BACKEND_STORAGE_STORAGE_SERVICE_H_

#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "backend/auth/auth_service.h"
#include "common/status.h"

struct sqlite3;

namespace kelvra::storage {

struct StoredObject;  // internal: one row of storage_objects

enum class Operation {
  kRead,   // metadata, list (object_name is then the listed prefix)
  kWrite,  // upload
};

// Decides access: OK to allow, any other Status to deny (answered 403 with its message).
// The default (an empty function) allows signed-in callers everything and denies the rest.
using AccessCheck = std::function<Status(const std::optional<auth::Identity>& caller, Operation op,
                                         const std::string& object_name)>;

// The largest object an upload may carry; larger ones are answered 413.
inline constexpr size_t kMaxObjectBytes = 20u << 20;

// OK when name can name an object: non-empty, at most 1024 bytes of valid UTF-8, no NUL, CR
// or LF, no leading "/", and no "." or ".." segment.
Status ValidateObjectName(std::string_view name);

class StorageService {
 public:
  // Opens (creating when missing) data_dir/storage/ and the storage_objects table, and
  // removes files there that no object refers to (left by an interrupted upload).
  static Result<std::unique_ptr<StorageService>> Open(const std::filesystem::path& data_dir,
                                                      std::string bucket);
  ~StorageService();
  StorageService(const StorageService&) = delete;
  StorageService& operator=(const StorageService&) = delete;

  // Registers, for this service's bucket (other buckets answer 404):
  //   POST /v0/b/<bucket>/o?name=<name>   multipart/related upload (metadata JSON, then bytes)
  //   GET  /v0/b/<bucket>/o?prefix=&delimiter=&pageToken=&maxResults=   list
  //   GET  /v0/b/<bucket>/o/<encoded name>                  the object resource
  //   GET  /v0/b/<bucket>/o/<encoded name>?alt=media&token=<download token>   the bytes
  // Callers authenticate with "Authorization: Firebase <ID token>"; downloads need only the
  // token (or, without one, an Authorization the check allows to read). Errors are
  // {"error":{"code":N,"message":M}} with 400, 401, 403, 404 or 413; 5xx only for failures
  // worth retrying. Relies on the server's payload limit being at least kMaxObjectBytes plus
  // room for the metadata part. The service, auth and check must outlive the server.
  void RegisterRoutes(httplib::Server& server, const auth::AuthService& auth, AccessCheck check);

  // Stores (or replaces) an object directly, as the backend's own tools do; its download token.
  Result<std::string> Put(const std::string& name, std::string_view bytes,
                          const std::string& content_type);
  // The download URL of an object for a server reached at `base_url` ("http://host:port").
  std::string DownloadUrl(std::string_view base_url, const std::string& name,
                          const std::string& token) const;

 private:
  using Object = StoredObject;
  StorageService(sqlite3* db, std::filesystem::path blob_dir, std::string bucket);

  void HandleUpload(const httplib::Request& req, httplib::Response& res);
  void HandleList(const httplib::Request& req, httplib::Response& res);
  void HandleGet(const httplib::Request& req, httplib::Response& res);
  // The caller per the request's Authorization, or nullopt after answering 401.
  std::optional<std::optional<auth::Identity>> Caller(const httplib::Request& req,
                                                      httplib::Response& res) const;
  // Applies the access check; false after answering 403.
  bool Allowed(const std::optional<auth::Identity>& caller, Operation op, const std::string& name,
               httplib::Response& res) const;
  Result<Object> Find(const std::string& name) const;
  // Writes the bytes and then the object's row; replaces an object of the same name.
  Result<Object> Save(const std::string& name, std::string_view bytes,
                      const std::string& content_type, const std::string& md5,
                      nlohmann::json extra);
  nlohmann::json Resource(const Object& object) const;

  sqlite3* db_;
  mutable std::mutex db_mu_;
  const std::filesystem::path blob_dir_;
  const std::string bucket_;
  const auth::AuthService* auth_ = nullptr;
  AccessCheck check_;
};

}  // namespace kelvra::storage

#endif  // KELVRA_BACKEND_STORAGE_STORAGE_SERVICE_H_
