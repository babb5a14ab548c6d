// Callable functions: the server side of the JS SDK's httpsCallable. Handlers are plain C++
// functions registered by name and called with the caller's verified identity.
#ifndef KELVRA_BACKEND_FUNCTIONS_REGISTRY_H_
#define KELVRA_BACKEND_FUNCTIONS_REGISTRY_H_

#include <httplib.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "backend/auth/auth_service.h"

namespace kelvra::functions {

// The verified identity of the caller, or nullopt when signed out.
struct CallContext {
  std::optional<auth::Identity> caller;
};

// A handler's failure: the gRPC-style status name ("INVALID_ARGUMENT", "NOT_FOUND",
// "PERMISSION_DENIED", "UNAUTHENTICATED", "FAILED_PRECONDITION", "INTERNAL", ...) and the
// message the SDK shows; details, when not null, reach the client as error.details.
struct CallError {
  std::string status;
  std::string message;
  nlohmann::json details;
};

using CallResult = std::variant<nlohmann::json, CallError>;
using Handler = std::function<CallResult(const CallContext&, const nlohmann::json& data)>;

// The HTTP status sent with a gRPC-style status name; 500 for names it does not know.
int HttpStatusForCallStatus(std::string_view status);

class Registry {
 public:
  // Names like "registerUser" or "chargeAPI-chargeAPI"; a later registration replaces an
  // earlier one. Register everything before the server starts serving: lookups are not
  // synchronized with registration.
  void Register(std::string name, Handler handler);

  // POST /<project_id>/<region>/<name> with body {"data": ...} answers 200 {"result": ...},
  // or the error as {"error":{"status","message","details"?}} with the matching HTTP status.
  // Unknown names are NOT_FOUND, a body that is not {"data": ...} INVALID_ARGUMENT, a bad
  // Authorization token UNAUTHENTICATED, and a handler that throws INTERNAL (the message
  // does not leak what was thrown). The registry and auth must outlive the server.
  void RegisterRoutes(httplib::Server& server, const auth::AuthService& auth,
                      std::string project_id);

  // Calls a function in-process, as the backend's own tools do (the demo seeder).
  CallResult Call(std::string_view name, const CallContext& context, const nlohmann::json& data);

 private:
  void Serve(const httplib::Request& req, httplib::Response& res, const auth::AuthService& auth);

  std::map<std::string, Handler, std::less<>> handlers_;
};

// Handlers every server has. "echo" answers {"data": <data>, "uid": <caller uid or null>}.
void RegisterBuiltins(Registry& registry);

}  // namespace kelvra::functions

#endif  // KELVRA_BACKEND_FUNCTIONS_REGISTRY_H_
