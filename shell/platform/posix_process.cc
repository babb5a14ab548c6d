// Relaunch and fatal exit for POSIX systems.
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "shell/platform/app_host.h"

extern char** environ;

namespace kelvra::platform {

Status RelaunchSelf(std::span<const std::string> args) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) std::exit(0);

  std::string program = self.string();
  std::vector<char*> argv{program.data()};
  std::vector<std::string> copies(args.begin(), args.end());
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid;
  int err = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (err != 0) return Status::Io(std::strerror(err));
  std::fflush(nullptr);
  std::exit(0);
}

void Fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace kelvra::platform
