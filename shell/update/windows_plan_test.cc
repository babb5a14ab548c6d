/*
 * Checks the Windows plan with table-driven cases. One test gives FirstInstaller listings with
 * mixed extension case, with no installer and with no entries. The other builds every command with
 * and without SYSTEMROOT and checks the task and package names.
 */
#include "shell/update/windows_plan.h"

#include <gtest/gtest.h>

namespace kelvra::update {
namespace {

TEST(WindowsPlanTest, ActsOnTheFirstInstallerInListingOrder) {
  // Index 1 wins in the first case because the msi comes before the exe. "SETUP.EXE" matches only
  // because the extension is lowercased.
  const std::pair<std::vector<std::string>, std::optional<size_t>> cases[] = {
      {{"readme.txt", "Kelvra.msi", "setup.exe"}, 1},
      {{"lib.dll", "SETUP.EXE"}, 1},
      {{"notes.md", "data.zip"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [entries, index] : cases) EXPECT_EQ(FirstInstaller(entries), index);
}

TEST(WindowsPlanTest, BuildsTheCommandsArgumentByArgument) {
  // Both paths contain spaces, so the expected quoting around the package and the executable is
  // exercised.
  const std::string package = R"(C:\Users\a b\AppData\Local\Temp\upd-1\Kelvra Perfumes.msi)";
  const std::string exe = R"(C:\Program Files\Kelvra Perfumes\kelvra-perfumes.exe)";
  struct Case {
    Command actual;
    Command expected;
  };
  // With std::nullopt for SYSTEMROOT the program is the bare name, such as "powershell.exe", while
  // "C:\Windows" yields the full System32 path.
  const Case cases[] = {
      {PowerShellInstall(std::string(R"(C:\Windows)"), package, InstallMode::kPassive, exe),
       {R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe)",
        {"-NoProfile", "-windowstyle", "hidden", "Start-Process", "-Wait", "-FilePath",
         R"($env:SYSTEMROOT\System32\msiexec.exe)", "-ArgumentList", "/i,",
         "\"\"\"" + package + "\"\"\"", ", /passive, /promptrestart;", "Start-Process",
         "\"" + exe + "\""}}},
      {PowerShellInstall(std::nullopt, "p.msi", InstallMode::kQuiet, "a.exe"),
       {"powershell.exe",
        {"-NoProfile", "-windowstyle", "hidden", "Start-Process", "-Wait", "-FilePath",
         R"($env:SYSTEMROOT\System32\msiexec.exe)", "-ArgumentList", "/i,", "\"\"\"p.msi\"\"\"",
         ", /quiet, /promptrestart;", "Start-Process", "\"a.exe\""}}},
      {MsiexecInstall(std::string(R"(C:\Windows)"), package, InstallMode::kBasicUi),
       {R"(C:\Windows\System32\msiexec.exe)", {"/i", package, "/qb+", "/promptrestart"}}},
      {MsiexecInstall(std::nullopt, "p.msi", InstallMode::kPassive),
       {"msiexec.exe", {"/i", "p.msi", "/passive", "/promptrestart"}}},
      {TaskQuery(ElevatedTaskName("kelvra-perfumes.exe")),
       {"schtasks", {"/QUERY", "/TN", "Update kelvra-perfumes - Skip UAC"}}},
      {TaskRun(ElevatedTaskName("kelvra-perfumes.exe")),
       {"schtasks", {"/RUN", "/TN", "Update kelvra-perfumes - Skip UAC"}}},
  };
  // Program and arguments are compared separately, rather than through Command's operator==, so a
  // failure reports which part differs.
  for (const Case& c : cases) {
    EXPECT_EQ(c.actual.program, c.expected.program);
    EXPECT_EQ(c.actual.args, c.expected.args);
  }
  // "kelvra-perfumes.exe" drops ".exe" and gains ".msi"; the task names above drop it the same
  // way, giving "Update kelvra-perfumes - Skip UAC".
  EXPECT_EQ(ElevatedPackageName("kelvra-perfumes.exe"), "kelvra-perfumes.msi");
}

}  // namespace
}  // namespace kelvra::update
