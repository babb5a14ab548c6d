/*
 * Runs the whole update flow against a local HTTP server and a minisign-signed zip, with MainLoop
 * running the tasks the service posts. SetUp builds the release, its key and signature, and an
 * installed file reading "version 1.0.6", and adds routes that answer the check and the download.
 * CheckAndInstall drives one check, accepts any offered update and returns the distinct events in
 * order. The test covers three runs: no update, a tampered download and a good one.
 */
#include "shell/update/update_service.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>

#include "common/crypto.h"

namespace kelvra::update {
namespace {

namespace fs = std::filesystem;
using bridge::Json;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The main thread's loop, as the test runs it: tasks posted by the service's threads.
class MainLoop {
 public:
  void Post(std::function<void()> task) {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
    wake_.notify_one();
  }
  // Runs tasks until `done` holds (or 20 s pass).
  bool RunUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      std::unique_lock lock(mu_);
      // The lock is released before the task runs, so the task itself, or a service thread, can
      // Post without deadlocking.
      if (!wake_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return false;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
};

struct UpdateServiceTest : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("kelvra-updater-" + std::to_string(::getpid()));
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::string served;  // what the download answers: the signed archive, or not
  std::string signature;

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir / "installed");
    ASSERT_EQ(std::system(("cd '" + dir.string() +
                           "' && python3 -c \"import zipfile\n"
                           "z = zipfile.ZipFile('release.zip', 'w')\n"
                           "z.writestr('kelvra-perfumes', 'version 1.0.7')\n"
                           "z.close()\" && minisign -G -W -p key.pub -s key.sec >/dev/null 2>&1 && "
                           "minisign -S -s key.sec -m release.zip >/dev/null 2>&1")
                              .c_str()),
              0);
    served = Read(dir / "release.zip");
    signature = Base64Encode(Read(dir / "release.zip.minisig"));
    std::ofstream(dir / "installed" / "kelvra-perfumes") << "version 1.0.6";
    fs::permissions(dir / "installed" / "kelvra-perfumes", fs::perms::owner_all);
    server.Get(R"(/update/linux/([^/]+))",
               [this](const httplib::Request& req, httplib::Response& res) {
                 // Answers 204 with no body when the current version in the path is already 1.0.7.
                 // Otherwise it sends a manifest whose only platform entry points at this server's
                 // release.zip and carries the real signature.
                 if (req.matches[1] == "1.0.7") {
                   res.status = 204;
                   return;
                 }
                 // The port is read when a request arrives, after bind_to_any_port has set it.
                 const Json manifest = {
                     {"version", "v1.0.7"},
                     {"notes", "Faster checkout"},
                     {"platforms",
                      {{"linux-x86_64",
                        {{"url", "http://127.0.0.1:" + std::to_string(port) + "/release.zip"},
                         {"signature", signature}}}}}};
                 res.set_content(manifest.dump(), "application/json");
               });
    // Serves whatever `served` holds at request time, so the test can alter it between runs.
    server.Get("/release.zip", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(served, "application/zip");
    });
    // Binding before listening gives the port before the server thread starts; the loop that
    // follows waits until requests can be accepted.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    server.stop();
    thread.join();
    fs::remove_all(dir);
  }

  // Runs one check and, when an update is offered, its installation; the events seen.
  std::vector<std::string> CheckAndInstall(const std::string& current_version) {
    MainLoop loop;
    bridge::Bridge bridge([](std::string) {}, [] {});
    std::vector<std::string> events;
    bool finished = false;
    // Listeners record each event as its name plus the status and error, or the version and notes.
    // `finished` turns true on DONE, ERROR or UPTODATE, which ends the loop.
    for (const char* name : {"update-available", "update-status", "update-download-progress"}) {
      bridge.Listen(std::string("kelvra://") + name, [&, name](const Json& payload) {
        std::string event = name;
        if (payload.contains("status")) {
          event += " " + payload["status"].get<std::string>();
          if (payload["error"].is_string()) event += ": " + payload["error"].get<std::string>();
          const std::string status = payload["status"];
          finished = status == "DONE" || status == "ERROR" || status == "UPTODATE";
        }
        if (payload.contains("version")) {
          event += " " + payload["version"].get<std::string>() + " " +
                   payload["body"].get<std::string>();
          bridge.Emit("kelvra://update-install", nullptr);  // the page accepts the update
        }
        // Consecutive duplicates are collapsed, so any number of progress events shows as one
        // entry.
        if (events.empty() || events.back() != event) events.push_back(event);
      });
    }
    {
      // The service lives in this block so that its destructor joins the worker threads before the
      // events are returned.
      UpdateService service(
          bridge, [&loop](std::function<void()> task) { loop.Post(std::move(task)); },
          {.check = {{"http://127.0.0.1:" + std::to_string(port) +
                      "/update/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D"},
                     current_version,
                     "linux",
                     "x86_64"},
           .public_key = Base64Encode(Read(dir / "key.pub")),
           .user_agent = "kelvra-updater",
           .event_prefix = "kelvra://",
           .executable = dir / "installed" / "kelvra-perfumes",
           .temp_dir = dir},
          NewCurlHttpClient({.connect_seconds = 5, .stall_seconds = 5}));
      service.Start();
      bridge.Emit("kelvra://update", nullptr);
      EXPECT_TRUE(loop.RunUntil([&] { return finished; }));
    }
    return events;
  }
};

TEST_F(UpdateServiceTest, InstallsAVerifiedUpdateAndRefusesATamperedOne) {
  // With 1.0.7 installed the server answers 204, and the expected result is one ERROR status with
  // no update-available event, so no install follows.
  EXPECT_EQ(CheckAndInstall("1.0.7"),
            std::vector<std::string>({"update-status ERROR: No updates available"}));

  // Replacing the last byte makes the download fail verification after DOWNLOADED, and the
  // installed file must stay at 1.0.6.
  served = served.substr(0, served.size() - 1) + "!";  // not what was signed
  EXPECT_EQ(
      CheckAndInstall("1.0.6"),
      std::vector<std::string>({"update-available 1.0.7 Faster checkout", "update-status PENDING",
                                "update-download-progress", "update-status DOWNLOADED",
                                "update-status ERROR: Verify signature error: Invalid signature"}));
  EXPECT_EQ(Read(dir / "installed" / "kelvra-perfumes"), "version 1.0.6");

  // With the original bytes restored, the same flow ends in DONE and the installed file holds the
  // release's content.
  served = Read(dir / "release.zip");
  EXPECT_EQ(CheckAndInstall("1.0.6"),
            std::vector<std::string>({"update-available 1.0.7 Faster checkout",
                                      "update-status PENDING", "update-download-progress",
                                      "update-status DOWNLOADED", "update-status DONE"}));
  EXPECT_EQ(Read(dir / "installed" / "kelvra-perfumes"), "version 1.0.7");
}

}  // namespace
}  // namespace kelvra::update
