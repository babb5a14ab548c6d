// The Windows installation of a verified update, as data: which extracted entry to act on and
// the exact commands (program and argument vector) to run. Portable, so it is tested here;
// a Windows layer runs the commands through its process-launch interface.
#ifndef KELVRA_SHELL_UPDATE_WINDOWS_PLAN_H_
#define KELVRA_SHELL_UPDATE_WINDOWS_PLAN_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::update {

enum class InstallMode { kBasicUi, kQuiet, kPassive };

// "/qb+", "/quiet" or "/passive".
std::string_view InstallModeArgument(InstallMode mode);

struct Command {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const Command&) const = default;
};

// The index of the first entry, in listing order, whose extension is "exe" or "msi".
std::optional<size_t> FirstInstaller(const std::vector<std::string>& entries);

// The elevated update task of an executable file name: "Update <name without .exe> - Skip UAC".
std::string ElevatedTaskName(std::string_view exe_file_name);
// The package name the task expects: the executable's file name with the extension "msi".
std::string ElevatedPackageName(std::string_view exe_file_name);
Command TaskQuery(std::string_view task_name);
Command TaskRun(std::string_view task_name);

// Windows PowerShell running msiexec on the package and then starting the application again.
// `systemroot` is the SYSTEMROOT environment variable, when set.
Command PowerShellInstall(const std::optional<std::string>& systemroot, std::string_view package,
                          InstallMode mode, std::string_view current_exe);
// msiexec directly, when PowerShell cannot be started (the application is not restarted).
Command MsiexecInstall(const std::optional<std::string>& systemroot, std::string_view package,
                       InstallMode mode);

}  // namespace kelvra::update

#endif  // KELVRA_SHELL_UPDATE_WINDOWS_PLAN_H_
