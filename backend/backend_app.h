// The whole local backend in one object: the data directory's store, the four services on one
// HTTP server, and the access policy between them.
#ifndef KELVRA_BACKEND_BACKEND_APP_H_
#define KELVRA_BACKEND_BACKEND_APP_H_

#include <filesystem>
#include <memory>
#include <string>

#include "backend/auth/auth_service.h"
#include "backend/functions/mail_sender.h"
#include "backend/functions/registry.h"
#include "backend/http/server.h"
#include "backend/rules/policy.h"
#include "backend/standins/card_payments.h"
#include "backend/store/store.h"
#include "common/status.h"

namespace kelvra::storage {
class StorageService;
}

namespace kelvra::backend {

struct BackendOptions {
  std::filesystem::path data_dir;
  std::string host = "127.0.0.1";
  int port = 8787;  // 0: any free port
  std::string project_id = "kelvra-perfumes";
  std::string bucket = "kelvra-perfumes.appspot.com";
};

class BackendApp {
 public:
  // Opens (creating) the data directory and its database. Nothing is served yet.
  static Result<std::unique_ptr<BackendApp>> Open(BackendOptions options);
  ~BackendApp();

  // Binds the port, then serves until Stop. Bind fails when the port is taken.
  Status Bind();
  void Run();
  void Stop();  // thread-safe
  int port() const { return server_->port(); }

  store::Store& store() { return *store_; }
  auth::AuthService& auth() { return *auth_; }
  functions::Registry& functions() { return functions_; }
  storage::StorageService& storage();
  // The address clients reach this backend at, "http://host:port".
  std::string base_url() const;

 private:
  BackendApp() = default;

  BackendOptions options_;
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<auth::AuthService> auth_;
  std::unique_ptr<rules::Policy> policy_;
  functions::Registry functions_;
  std::unique_ptr<standins::CardPayments> card_payments_;
  std::unique_ptr<functions::MailSender> mail_sender_;
  struct Services;
  std::unique_ptr<Services> services_;
  std::unique_ptr<http::Server> server_;
};

}  // namespace kelvra::backend

#endif  // KELVRA_BACKEND_BACKEND_APP_H_
