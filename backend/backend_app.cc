#include "backend/backend_app.h"

#include "backend/firestore/service.h"
#include "backend/functions/network.h"
#include "backend/functions/payments.h"
#include "backend/standins/pickup_map.h"
#include "backend/storage/storage_service.h"
#include "backend/update/update_server.h"

namespace kelvra::backend {

// Holds the services whose types the public header does not include, so they stay out of it and
// are destroyed with the app.
struct BackendApp::Services {
  std::unique_ptr<firestore::FirestoreService> firestore;
  std::unique_ptr<storage::StorageService> storage;
  std::unique_ptr<UpdateServer> updates;
};

Result<std::unique_ptr<BackendApp>> BackendApp::Open(BackendOptions options) {
  std::error_code ec;
  // The error_code overload reports failure instead of throwing, and an already existing directory
  // is not an error.
  std::filesystem::create_directories(options.data_dir, ec);
  if (ec) return Status::Io("cannot create " + options.data_dir.string() + ": " + ec.message());

  // Plain new is used because the constructor is private, which make_unique cannot reach.
  std::unique_ptr<BackendApp> app(new BackendApp());
  app->options_ = options;
  auto store = store::Store::Open(options.data_dir / "kelvra.db");
  // Every early return below destroys the partly built app through its unique_ptr; the destructor
  // copes because server_ is still null.
  if (!store.ok()) return store.status();
  app->store_ = std::move(*store);

  auth::AuthOptions auth_options;
  auth_options.project_id = options.project_id;
  // base_url is built from the configured host and port, so it can be used here before Bind.
  auth_options.public_base_url = app->base_url();
  auto auth = auth::AuthService::Open(options.data_dir, auth_options);
  if (!auth.ok()) return auth.status();
  app->auth_ = std::move(*auth);
  app->policy_ = std::make_unique<rules::Policy>(*app->store_);
  functions::RegisterBuiltins(app->functions_);
  // The trailing braces pass default-constructed options.
  functions::RegisterNetworkFunctions(app->functions_, *app->store_, {});
  app->card_payments_ = std::make_unique<standins::CardPayments>(*app->store_);
  functions::RegisterPaymentFunctions(app->functions_, *app->store_, *app->card_payments_, {});
  app->mail_sender_ =
      std::make_unique<functions::MailSender>(*app->store_, options.data_dir / "outbox");

  app->services_ = std::make_unique<Services>();
  app->services_->firestore = std::make_unique<firestore::FirestoreService>(
      *app->store_, *app->auth_, *app->policy_, options.project_id);
  auto storage = storage::StorageService::Open(options.data_dir, options.bucket);
  if (!storage.ok()) return storage.status();
  app->services_->storage = std::move(*storage);
  app->services_->updates =
      std::make_unique<UpdateServer>(options.data_dir / "releases", app->base_url());
  return app;
}

// Valid only after a successful Open, which is the only place services_ is filled.
storage::StorageService& BackendApp::storage() { return *services_->storage; }

std::string BackendApp::base_url() const {
  return "http://" + options_.host + ":" + std::to_string(options_.port);
}

BackendApp::~BackendApp() {
  // server_ is null when Bind was never called.
  if (server_) server_->Stop();
}

Status BackendApp::Bind() {
  server_ = std::make_unique<http::Server>(
      http::ServerOptions{.host = options_.host, .port = options_.port});
  httplib::Server& routes = server_->routes();
  auth_->RegisterRoutes(routes);
  functions_.RegisterRoutes(routes, *auth_, options_.project_id);
  services_->firestore->RegisterRoutes(routes);
  standins::RegisterPickupMap(routes);
  card_payments_->RegisterRoutes(routes);
  services_->updates->RegisterRoutes(routes);
  const rules::Policy* policy = policy_.get();
  // The storage checker holds a raw pointer to the policy rather than this, and turns the
  // operation into a flag: true for kWrite, false for any other operation.
  services_->storage->RegisterRoutes(routes, *auth_,
                                     [policy](const std::optional<auth::Identity>& caller,
                                              storage::Operation op, const std::string& name) {
                                       return policy->CheckStorage(
                                           caller, op == storage::Operation::kWrite, name);
                                     });
  return server_->Bind();
}

// Needs a prior Bind, since server_ is created there.
void BackendApp::Run() { server_->Run(); }

void BackendApp::Stop() {
  // Back channels wait on their sessions: end those first so the server's threads return.
  services_->firestore->CloseAll();
  if (server_) server_->Stop();
}

}  // namespace kelvra::backend
