/*
 * Tests the Bridge through a fixture whose page sink records every script and whose relauncher
 * counts its calls, with the application commands registered. The cases cover invoke answers and
 * errors, emit reaching both shell listeners and the page, the quoting of the page script, and
 * relaunch.
 */
#include "shell/bridge/bridge.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvra::bridge {
namespace {

struct BridgeFixture : ::testing::Test {
  std::vector<std::string> page_scripts;
  int relaunches = 0;
  // The bridge is declared after page_scripts and relaunches, so those members are built before it
  // and destroyed after it.
  Bridge bridge{[this](std::string s) { page_scripts.push_back(std::move(s)); },
                [this] { ++relaunches; }};
  BridgeFixture() { RegisterAppCommands(bridge); }
};

TEST_F(BridgeFixture, AnswersInvokeMessages) {
  const struct {
    const char* message;
    bool ok;
    const char* expect;  // answer JSON, or the error message
  } kCases[] = {
      {R"({"op":"invoke","cmd":"greet","args":{"name":"Thandi"}})", true,
       R"("Hello, Thandi! Welcome to Kelvra Perfumes.")"},
      {R"({"op":"invoke","cmd":"format_disk","args":{}})", false, "command format_disk not found"},
      {R"({"op":"invoke","cmd":"greet","args":{}})", false, "greet needs a text argument name"},
      {R"({"op":"invoke"})", false, "invoke needs a command name"},
      {R"(not json)", false, "malformed bridge message"},
      {R"({"op":"drop_tables"})", false, "unknown bridge operation drop_tables"},
  };
  for (const auto& [message, ok, expect] : kCases) {
    Result<std::string> answer = bridge.HandlePageMessage(message);
    ASSERT_EQ(answer.ok(), ok) << message;
    // On success the answer is compared as JSON text; on failure the status message is compared
    // instead.
    EXPECT_EQ(ok ? *answer : answer.status().message(), expect) << message;
  }
}

TEST_F(BridgeFixture, EmitReachesShellListenersAndThePage) {
  std::vector<Json> heard;
  uint64_t id = bridge.Listen("kelvra://update", [&](const Json& p) { heard.push_back(p); });

  ASSERT_TRUE(bridge.HandlePageMessage(R"({"op":"emit","event":"kelvra://update","payload":{"a":1}})").ok());
  bridge.Unlisten("kelvra://update", id);
  // After Unlisten the listener stays silent, but the page still receives the script. That leaves
  // two scripts and one heard payload.
  bridge.Emit("kelvra://update", nullptr);

  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], (Json{{"a", 1}}));
  ASSERT_EQ(page_scripts.size(), 2u);
  EXPECT_EQ(page_scripts[0],
            R"(window.__KELVRA__ && window.__KELVRA__.dispatch("kelvra://update", {"a":1});)");
}

TEST_F(BridgeFixture, PageScriptCannotBeBrokenOutOf) {
  const std::string event = "x\");alert(1);//";
  const Json payload = "</script>\u2028\"); evil()";
  std::string script = Bridge::PageScriptFor(event, payload);
  // The call's arguments are exactly one JSON array's items: nothing escaped into code.
  const std::string prefix = "window.__KELVRA__ && window.__KELVRA__.dispatch(";
  ASSERT_EQ(script.substr(0, prefix.size()), prefix);
  ASSERT_EQ(script.substr(script.size() - 2), ");");
  // Wrapping the arguments in brackets and parsing them must give exactly the two original values.
  // Had either string ended early, parsing would fail or yield other items.
  Json args = Json::parse("[" + script.substr(prefix.size(), script.size() - prefix.size() - 2) + "]");
  EXPECT_EQ(args, (Json{event, payload}));
}

TEST_F(BridgeFixture, RelaunchGoesToThePlatform) {
  ASSERT_TRUE(bridge.HandlePageMessage(R"({"op":"relaunch"})").ok());
  EXPECT_EQ(relaunches, 1);
}

}  // namespace
}  // namespace kelvra::bridge
