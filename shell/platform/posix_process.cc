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

std::filesystem::path CurrentExecutable() {
  std::error_code ec;
  std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return {};
  // An executable replaced by an update reads as "<path> (deleted)": the new file is at <path>.
  constexpr std::string_view kReplaced = " (deleted)";
  if (self.ends_with(kReplaced)) self.resize(self.size() - kReplaced.size());
  return self;
}

Status RelaunchSelf(std::span<const std::string> args) {
  const std::filesystem::path self = CurrentExecutable();
  if (self.empty()) std::exit(0);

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
