// The bridge between the page and the shell, without any toolkit: the command registry, the
// shell-side event bus, and the dispatcher for messages the page script sends.
//
// Page messages are JSON objects:
//   {"op": "invoke",   "cmd": NAME, "args": {...}}     -> the command's answer
//   {"op": "emit",     "event": NAME, "payload": ANY}  -> null; shell and page listeners get it
//   {"op": "relaunch"}                                  -> does not return when it works
// Events reach the page as a call of the page script's dispatch function (PageScriptFor).
// Everything here runs on the main thread.
#ifndef KELVRA_SHELL_BRIDGE_BRIDGE_H_
#define KELVRA_SHELL_BRIDGE_BRIDGE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/status.h"

namespace kelvra::bridge {

using Json = nlohmann::json;

class Bridge {
 public:
  using Command = std::function<Result<Json>(const Json& args)>;
  using Listener = std::function<void(const Json& payload)>;
  // Hands a script to the page (the platform evaluates it in the main frame).
  using PageSink = std::function<void(std::string script)>;
  using Relauncher = std::function<void()>;

  Bridge(PageSink page, Relauncher relaunch);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  void RegisterCommand(std::string name, Command command);

  // Fails with NotFound "command <name> not found" for names never registered.
  Result<Json> Invoke(std::string_view name, const Json& args);

  // Shell-side listeners. Listen returns the id that Unlisten takes.
  uint64_t Listen(std::string event, Listener listener);
  void Unlisten(std::string_view event, uint64_t id);

  // Delivers to the shell's listeners of `event`, then to the page's.
  void Emit(std::string_view event, const Json& payload);

  // Dispatches one message from the page (JSON text) and gives the answer as JSON text.
  Result<std::string> HandlePageMessage(std::string_view message);

  // The script that hands `event` with `payload` to the page's listeners.
  static std::string PageScriptFor(std::string_view event, const Json& payload);

 private:
  PageSink page_;
  Relauncher relaunch_;
  std::map<std::string, Command, std::less<>> commands_;
  std::map<std::string, std::map<uint64_t, Listener>, std::less<>> listeners_;
  uint64_t next_listener_id_ = 1;
};

// Registers the application's commands: `greet` only.
void RegisterAppCommands(Bridge& bridge);

// The page-side script (defines window.__KELVRA__), to inject before the page's own scripts.
// It acts only in a page whose address is `app_root` or below it: WebKitGTK's injection
// allow-lists do not match custom schemes, so the check travels with the script.
std::string PageBridgeScript(std::string_view app_root);

}  // namespace kelvra::bridge

#endif  // KELVRA_SHELL_BRIDGE_BRIDGE_H_
