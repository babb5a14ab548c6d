/*
 * Builds the Windows update steps as plain Command values (program plus argument vector) and runs
 * nothing itself. Helpers pick the installer among the extracted entries, derive the task and
 * package names from the executable's file name, and build schtasks, PowerShell or msiexec
 * invocations. No state is shared, so calls can come in any order.
 */
#include "shell/update/windows_plan.h"

#include <algorithm>
#include <cctype>

namespace kelvra::update {
namespace {

// Returns the lowercased text after the last dot, or an empty string when there is no dot;
// "Setup.EXE" gives "exe" and "a." gives "".
std::string LowerExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

std::string WithoutExe(std::string_view exe_file_name) {
  std::string name(exe_file_name);
  // Four is the length of ".exe". The match ignores case, but the rest of the name keeps its case,
  // so "App.EXE" becomes "App".
  if (LowerExtension(name) == "exe") name.resize(name.size() - 4);
  return name;
}

std::string UnderSystemRoot(const std::optional<std::string>& systemroot, std::string_view path,
                            std::string_view bare) {
  // Without SYSTEMROOT only the bare program name is returned.
  return systemroot ? *systemroot + std::string(path) : std::string(bare);
}

}  // namespace

std::string_view InstallModeArgument(InstallMode mode) {
  switch (mode) {
    case InstallMode::kBasicUi:
      return "/qb+";
    case InstallMode::kQuiet:
      return "/quiet";
    case InstallMode::kPassive:
      return "/passive";
  }
  // Reached only for a value outside the three enumerators, such as one cast from an integer.
  return "/passive";
}

std::optional<size_t> FirstInstaller(const std::vector<std::string>& entries) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string extension = LowerExtension(entries[i]);
    // The earliest match wins whatever its type, so an msi listed before an exe is chosen.
    if (extension == "exe" || extension == "msi") return i;
  }
  return std::nullopt;
}

std::string ElevatedTaskName(std::string_view exe_file_name) {
  return "Update " + WithoutExe(exe_file_name) + " - Skip UAC";
}

std::string ElevatedPackageName(std::string_view exe_file_name) {
  return WithoutExe(exe_file_name) + ".msi";
}

Command TaskQuery(std::string_view task_name) {
  return {"schtasks", {"/QUERY", "/TN", std::string(task_name)}};
}

Command TaskRun(std::string_view task_name) {
  return {"schtasks", {"/RUN", "/TN", std::string(task_name)}};
}

Command PowerShellInstall(const std::optional<std::string>& systemroot, std::string_view package,
                          InstallMode mode, std::string_view current_exe) {
  // PowerShell expands $env:SYSTEMROOT itself, so the msiexec path does not depend on the
  // systemroot argument. Trailing commas make the ArgumentList a comma-separated list. -Wait holds
  // the second Start-Process, which relaunches current_exe, until msiexec exits.
  return {UnderSystemRoot(systemroot, "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe",
                          "powershell.exe"),
          {"-NoProfile", "-windowstyle", "hidden", "Start-Process", "-Wait", "-FilePath",
           "$env:SYSTEMROOT\\System32\\msiexec.exe", "-ArgumentList", "/i,",
           "\"\"\"" + std::string(package) + "\"\"\"",
           ", " + std::string(InstallModeArgument(mode)) + ", /promptrestart;", "Start-Process",
           "\"" + std::string(current_exe) + "\""}};
}

Command MsiexecInstall(const std::optional<std::string>& systemroot, std::string_view package,
                       InstallMode mode) {
  return {UnderSystemRoot(systemroot, "\\System32\\msiexec.exe", "msiexec.exe"),
          {"/i", std::string(package), std::string(InstallModeArgument(mode)), "/promptrestart"}};
}

}  // namespace kelvra::update
