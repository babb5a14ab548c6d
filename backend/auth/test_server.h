// Test support shared by the backend modules' tests: a scratch directory and a real
// httplib::Server on 127.0.0.1 with a free port, serving on its own thread.
#ifndef KELVRA_BACKEND_AUTH_TEST_SERVER_H_
#define KELVRA_BACKEND_AUTH_TEST_SERVER_H_

#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace kelvra::testing {

// A fresh directory under the system temp folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kelvra-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Register routes on server() before Start(); the destructor stops and joins.
class TestServer {
 public:
  TestServer() { port_ = server_.bind_to_any_port("127.0.0.1"); }
  ~TestServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  httplib::Server& server() { return server_; }
  void Start() {
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the loop runs, so wait for it before anyone may call stop().
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10, 0);
    return client;
  }
  int port() const { return port_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace kelvra::testing

#endif  // KELVRA_BACKEND_AUTH_TEST_SERVER_H_
