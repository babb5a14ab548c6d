// Firestore over HTTP for the Firebase JS SDK: the Listen and Write WebChannel streams and
// the unary batchGet, commit and runQuery calls, on top of the document store and the
// access policy.
#ifndef KELVRA_BACKEND_FIRESTORE_SERVICE_H_
#define KELVRA_BACKEND_FIRESTORE_SERVICE_H_

#include <httplib.h>

#include <memory>
#include <string>

#include "backend/auth/auth_service.h"
#include "backend/firestore/codec.h"
#include "backend/firestore/webchannel.h"
#include "backend/rules/policy.h"
#include "backend/store/store.h"

namespace kelvra::firestore {

class FirestoreService {
 public:
  FirestoreService(store::Store& store, const auth::AuthService& auth, const rules::Policy& policy,
                   std::string project_id);
  ~FirestoreService();
  void RegisterRoutes(httplib::Server& server);
  // Ends every stream (server stop).
  void CloseAll();

  // Shared by the streams and the unary calls.
  store::Store& store() { return store_; }
  const rules::Policy& policy() const { return policy_; }
  const Names& names() const { return names_; }
  // Commits with every write checked against the policy.
  Result<store::CommitResult> Commit(const rules::Caller& caller,
                                     const std::vector<store::Write>& writes);
  // The caller named by an Authorization header value; an invalid token is an error.
  Result<rules::Caller> Identify(std::string_view authorization) const;

 private:
  void HandleUnary(const httplib::Request& req, httplib::Response& res);

  store::Store& store_;
  const auth::AuthService& auth_;
  const rules::Policy& policy_;
  Names names_;
  std::unique_ptr<WebChannelEndpoint> listen_, write_;
};

}  // namespace kelvra::firestore

#endif  // KELVRA_BACKEND_FIRESTORE_SERVICE_H_
