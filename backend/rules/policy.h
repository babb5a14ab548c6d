// The access policy: who may read and write which documents and stored files. One table of
// rules per collection (see README.md beside this file); everything not granted is refused.
#ifndef KELVRA_BACKEND_RULES_POLICY_H_
#define KELVRA_BACKEND_RULES_POLICY_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backend/auth/auth_service.h"
#include "backend/store/query.h"
#include "backend/store/store.h"
#include "backend/store/write.h"
#include "common/status.h"

namespace kelvra::rules {

using Caller = std::optional<auth::Identity>;  // nullopt: signed out
// Reads a document as the decision must see it (inside a commit: with the batch's earlier
// writes applied).
using Reader = std::function<std::optional<store::Document>(std::string_view path)>;

class Policy {
 public:
  // Looks callers' records up in `store` (agents/{uid}.isAdmin). Thread-safe.
  explicit Policy(store::Store& store) : store_(store) {}

  // A read of the document at `path`; `doc` is null when it does not exist. `query` is the
  // query it is read through, if any. PermissionDenied when refused.
  Status CheckRead(const Caller& caller, std::string_view path, const store::Document* doc,
                   const store::Query* query) const;
  // A query as a whole, before its documents are checked one by one: refuses what no
  // document of its collection could be read for (so an empty result leaks nothing either).
  Status CheckQuery(const Caller& caller, const store::Query& query) const;
  // One write with the document before and after it; `read` sees the commit's own state.
  Status CheckWrite(const Caller& caller, const store::Write& write, const store::Change& change,
                    const Reader& read) const;
  // Stored files: reading (metadata, listing) or uploading `object_name`.
  Status CheckStorage(const Caller& caller, bool upload, std::string_view object_name) const;

  bool IsAdmin(const Caller& caller) const;

 private:
  Reader StoreReader() const;
  static bool IsAdmin(const Caller& caller, const Reader& read);

  store::Store& store_;
};

}  // namespace kelvra::rules

#endif  // KELVRA_BACKEND_RULES_POLICY_H_
