// Translation between Firestore's proto3-JSON wire messages and the document store's types.
// Everything here is pure; malformed input is an InvalidArgument status with a clear message.
#ifndef KELVRA_BACKEND_FIRESTORE_CODEC_H_
#define KELVRA_BACKEND_FIRESTORE_CODEC_H_

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "backend/store/document.h"
#include "backend/store/query.h"
#include "backend/store/write.h"
#include "common/status.h"

namespace kelvra::firestore {

using Json = nlohmann::json;

// Names in one database: "projects/<p>/databases/(default)/documents/<path>".
class Names {
 public:
  explicit Names(std::string project_id);
  const std::string& database() const { return database_; }    // projects/p/databases/(default)
  const std::string& documents() const { return documents_; }  // .../documents
  std::string DocumentName(std::string_view path) const;
  // The document path of a full name; InvalidArgument for another database or a bad path.
  Result<std::string> DocumentPath(std::string_view name) const;
  // The parent of a query: "" for the root, else a document path.
  Result<std::string> ParentPath(std::string_view name) const;

 private:
  std::string database_, documents_;
};

Json EncodeDocument(const Names& names, const store::Document& doc);
Result<store::Write> DecodeWrite(const Names& names, const Json& write);
Result<store::Query> DecodeQuery(const Names& names, std::string_view parent_name,
                                 const Json& structured_query);
Json EncodeWriteResult(const store::WriteResult& result);

// JSON text with every non-ASCII character escaped, so byte length = UTF-16 length.
std::string AsciiJson(const Json& json);

}  // namespace kelvra::firestore

#endif  // KELVRA_BACKEND_FIRESTORE_CODEC_H_
