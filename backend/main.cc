// kelvra-backend: the local stand-in for the cloud backend.
//
//   kelvra-backend serve --data DIR [--port N] [--host ADDRESS]
//   kelvra-backend user create --data DIR --email E [--verified]   (password read from stdin)
//   kelvra-backend user verify --data DIR --email E
//   kelvra-backend user admin  --data DIR --email E [--off]
//   kelvra-backend user list   --data DIR
//   kelvra-backend doc set --data DIR --path PATH [--field NAME] --value VALUE
//                      (VALUE a Firestore JSON value, e.g. '{"integerValue":"1"}'; without
//                      --field a mapValue whose fields are set; for fixing data)
//   kelvra-backend release publish --data DIR --version V --platform P --archive ZIP
//                      --signature ZIP.minisig [--notes TEXT]   (served at /update/...)
//   kelvra-backend seed --demo --data DIR [--port N] [--host ADDRESS]   (a new directory only;
//                      port and host are those the directory will be served on)
#include <pthread.h>
#include <signal.h>

#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend_app.h"
#include "backend/seed/demo_seed.h"
#include "backend/store/value_json.h"
#include "backend/store/write.h"
#include "backend/update/update_server.h"

namespace {

using kelvra::Status;

int Usage() {
  std::cerr << "usage:\n"
               "  kelvra-backend serve --data DIR [--port N] [--host ADDRESS]\n"
               "  kelvra-backend user create --data DIR --email E [--verified]  "
               "(password on stdin)\n"
               "  kelvra-backend user verify --data DIR --email E\n"
               "  kelvra-backend user admin --data DIR --email E [--off]\n"
               "  kelvra-backend user list --data DIR\n"
               "  kelvra-backend doc set --data DIR --path PATH [--field NAME] --value JSON\n"
               "  kelvra-backend release publish --data DIR --version V --platform P --archive ZIP "
               "--signature SIG [--notes TEXT]\n"
               "  kelvra-backend seed --demo --data DIR [--port N] [--host ADDRESS]\n";
  return 2;
}

int Fail(const Status& s) {
  std::cerr << "kelvra-backend: " << s.message() << "\n";
  return 1;
}

// "--name value" pairs and bare "--flag"s.
std::map<std::string, std::string> ParseFlags(const std::vector<std::string>& args) {
  std::map<std::string, std::string> flags;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].rfind("--", 0) != 0) continue;
    const std::string name = args[i].substr(2);
    const bool has_value = i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0;
    flags[name] = has_value ? args[++i] : "";
  }
  return flags;
}

kelvra::backend::BackendOptions Options(const std::map<std::string, std::string>& flags) {
  kelvra::backend::BackendOptions options;
  options.data_dir = flags.at("data");
  if (flags.count("port")) options.port = std::stoi(flags.at("port"));
  if (flags.count("host")) options.host = flags.at("host");
  return options;
}

int Serve(const std::map<std::string, std::string>& flags) {
  const kelvra::backend::BackendOptions options = Options(flags);

  // Signals are taken by one thread so the server can stop cleanly.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto app = kelvra::backend::BackendApp::Open(options);
  if (!app.ok()) return Fail(app.status());
  Status bound = (*app)->Bind();
  if (!bound.ok()) return Fail(bound);
  std::cerr << "kelvra-backend: serving " << options.data_dir.string() << " on http://"
            << options.host << ":" << (*app)->port() << std::endl;

  std::thread stopper([&signals, &app] {
    int signal = 0;
    sigwait(&signals, &signal);
    std::cerr << "kelvra-backend: stopping" << std::endl;
    (*app)->Stop();
  });
  (*app)->Run();
  // Run also returns when the server fails; wake the signal thread in that case.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return 0;
}

int Seed(const std::map<std::string, std::string>& flags) {
  if (!flags.count("demo")) return Usage();
  auto app = kelvra::backend::BackendApp::Open(Options(flags));
  if (!app.ok()) return Fail(app.status());
  Status seeded = kelvra::seed::SeedDemo(**app, std::cout);
  return seeded.ok() ? 0 : Fail(seeded);
}

// Sets one field of a document, or with no --field every field of a map value (creating the
// document when missing), as an operator fixing data would.
int SetField(const std::map<std::string, std::string>& flags) {
  for (const char* name : {"path", "value"}) {
    if (!flags.count(name)) return Usage();
  }
  const auto json = nlohmann::json::parse(flags.at("value"), nullptr, false);
  auto value = json.is_discarded()
                   ? kelvra::Result<kelvra::store::Value>(Status::InvalidArgument("not JSON"))
                   : kelvra::store::DecodeValue(json);
  if (!value.ok()) return Fail(Status::InvalidArgument("--value is not a Firestore JSON value"));
  kelvra::store::Write write;
  write.path = flags.at("path");
  write.update_mask = std::vector<kelvra::store::FieldPath>{};
  if (flags.count("field")) {
    auto field = kelvra::store::FieldPath::Parse(flags.at("field"));
    if (!field.ok()) return Fail(field.status());
    kelvra::store::SetField(write.fields, *field, *value);
    write.update_mask->push_back(*field);
  } else {
    if (value->type() != kelvra::store::Value::Type::kMap) {
      return Fail(Status::InvalidArgument("without --field, --value must be a mapValue"));
    }
    for (const auto& [name, field_value] : value->as_map()) {
      write.fields[name] = field_value;
      write.update_mask->push_back(kelvra::store::FieldPath{{name}});
    }
  }
  auto app = kelvra::backend::BackendApp::Open(Options(flags));
  if (!app.ok()) return Fail(app.status());
  auto committed = (*app)->store().Commit({write});
  return committed.ok() ? 0 : Fail(committed.status());
}

int Release(const std::map<std::string, std::string>& flags) {
  for (const char* name : {"version", "platform", "archive", "signature"}) {
    if (!flags.count(name)) return Usage();
  }
  Status published = kelvra::backend::UpdateServer::Publish(
      std::filesystem::path(flags.at("data")) / "releases", flags.at("version"),
      flags.at("platform"), flags.at("archive"), flags.at("signature"),
      flags.count("notes") ? flags.at("notes") : "");
  return published.ok() ? 0 : Fail(published);
}

int User(const std::string& verb, const std::map<std::string, std::string>& flags) {
  kelvra::backend::BackendOptions options;
  options.data_dir = flags.at("data");
  auto app = kelvra::backend::BackendApp::Open(options);
  if (!app.ok()) return Fail(app.status());
  kelvra::auth::AuthService& auth = (*app)->auth();

  if (verb == "list") {
    auto users = auth.ListUsers();
    if (!users.ok()) return Fail(users.status());
    for (const auto& u : *users) {
      std::cout << u.uid << "\t" << u.email << "\t"
                << (u.email_verified ? "verified" : "unverified") << "\n";
    }
    return 0;
  }
  if (!flags.count("email")) return Usage();
  const std::string& email = flags.at("email");
  if (verb == "create") {
    std::string password;
    std::getline(std::cin, password);
    auto user = auth.CreateUser(email, password, flags.count("verified") > 0);
    if (!user.ok()) return Fail(user.status());
    std::cout << user->uid << "\n";
    return 0;
  }
  if (verb == "verify") {
    Status s = auth.SetEmailVerified(email, true);
    return s.ok() ? 0 : Fail(s);
  }
  if (verb == "admin") {
    auto user = auth.FindByEmail(email);
    if (!user.ok()) return Fail(user.status());
    kelvra::store::Write write;
    write.path = "agents/" + user->uid;
    write.fields["isAdmin"] = kelvra::store::Value::Bool(!flags.count("off"));
    write.update_mask =
        std::vector<kelvra::store::FieldPath>{*kelvra::store::FieldPath::Parse("isAdmin")};
    auto committed = (*app)->store().Commit({write});
    return committed.ok() ? 0 : Fail(committed.status());
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  const bool user = args[0] == "user";
  const bool doc = args[0] == "doc";
  const bool release = args[0] == "release";
  const bool verb = user || doc || release;
  if (verb && args.size() < 2) return Usage();
  auto flags = ParseFlags(std::vector<std::string>(args.begin() + (verb ? 2 : 1), args.end()));
  if (!flags.count("data") || flags.at("data").empty()) return Usage();
  try {
    if (args[0] == "serve") return Serve(flags);
    if (args[0] == "seed") return Seed(flags);
    if (doc && args[1] == "set") return SetField(flags);
    if (release && args[1] == "publish") return Release(flags);
    if (user) return User(args[1], flags);
  } catch (const std::exception& e) {  // a bad number in --port
    std::cerr << "kelvra-backend: " << e.what() << "\n";
    return 2;
  }
  return Usage();
}
