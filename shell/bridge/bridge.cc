/*
 * Routes page messages to shell commands and events. HandlePageMessage parses the JSON text and
 * sends invoke to the command registry, emit to Emit, and relaunch to the relauncher. Emit calls
 * the shell listeners and then hands the page a script built by PageScriptFor. Commands and
 * listeners live in maps with transparent comparison, so string_view names are looked up without
 * building a string.
 */
#include "shell/bridge/bridge.h"

#include <utility>
#include <vector>

namespace kelvra::bridge {

Bridge::Bridge(PageSink page, Relauncher relaunch)
    : page_(std::move(page)), relaunch_(std::move(relaunch)) {}

void Bridge::RegisterCommand(std::string name, Command command) {
  // Registering a name a second time replaces the earlier command.
  commands_[std::move(name)] = std::move(command);
}

Result<Json> Bridge::Invoke(std::string_view name, const Json& args) {
  auto it = commands_.find(name);
  if (it == commands_.end()) {
    return Status::NotFound("command " + std::string(name) + " not found");
  }
  return it->second(args);
}

uint64_t Bridge::Listen(std::string event, Listener listener) {
  // Ids start at 1, are shared across all events and are never reused, so a stale id cannot remove
  // a newer listener.
  uint64_t id = next_listener_id_++;
  listeners_[std::move(event)][id] = std::move(listener);
  return id;
}

void Bridge::Unlisten(std::string_view event, uint64_t id) {
  auto it = listeners_.find(event);
  // An unknown event or id is ignored.
  if (it != listeners_.end()) it->second.erase(id);
}

void Bridge::Emit(std::string_view event, const Json& payload) {
  if (auto it = listeners_.find(event); it != listeners_.end()) {
    // Copy first: a listener may unlisten itself (or others) while being called.
    std::vector<Listener> current;
    for (const auto& [id, listener] : it->second) current.push_back(listener);
    // Listeners run in id order, which is registration order. A listener removed by an earlier one
    // during this call still runs, because it was already copied.
    for (const auto& listener : current) listener(payload);
  }
  // The page gets the event even when no shell listener exists.
  if (page_) page_(PageScriptFor(event, payload));
}

std::string Bridge::PageScriptFor(std::string_view event, const Json& payload) {
  // JSON text is a valid JavaScript expression; dump() escapes everything that could end it.
  return "window.__KELVRA__ && window.__KELVRA__.dispatch(" + Json(event).dump() + ", " +
         payload.dump(-1, ' ', true, Json::error_handler_t::replace) + ");";
}

Result<std::string> Bridge::HandlePageMessage(std::string_view message) {
  // With exceptions off, text that does not parse yields a discarded value; that value is not an
  // object, so the check below rejects it.
  Json request = Json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!request.is_object() || !request.contains("op") || !request["op"].is_string()) {
    return Status::InvalidArgument("malformed bridge message");
  }
  const std::string op = request["op"];
  if (op == "invoke") {
    if (!request.contains("cmd") || !request["cmd"].is_string()) {
      return Status::InvalidArgument("invoke needs a command name");
    }
    Result<Json> answer =
        Invoke(request["cmd"].get<std::string>(), request.value("args", Json::object()));
    if (!answer.ok()) return answer.status();
    return answer->dump(-1, ' ', true, Json::error_handler_t::replace);
  }
  if (op == "emit") {
    if (!request.contains("event") || !request["event"].is_string()) {
      return Status::InvalidArgument("emit needs an event name");
    }
    Emit(request["event"].get<std::string>(), request.value("payload", Json()));
    return std::string("null");
  }
  if (op == "relaunch") {
    if (relaunch_) relaunch_();
    return std::string("null");
  }
  return Status::InvalidArgument("unknown bridge operation " + op);
}

void RegisterAppCommands(Bridge& bridge) {
  bridge.RegisterCommand("greet", [](const Json& args) -> Result<Json> {
    if (!args.is_object() || !args.contains("name") || !args["name"].is_string()) {
      return Status::InvalidArgument("greet needs a text argument name");
    }
    return Json("Hello, " + args["name"].get<std::string>() + "! Welcome to Kelvra Perfumes.");
  });
}

}  // namespace kelvra::bridge
