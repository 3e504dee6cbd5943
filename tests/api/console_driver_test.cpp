// The storage manager's debug console, started by the project's start-up
// under OZMDEBUG INTER: its programming-interface driver reads a project list
// ("ip") and opens a project ("op") through the project code.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/api_fixture.h"

namespace {

namespace fs = std::filesystem;

class ConsoleDriver : public api_test::SampleProject {
 protected:
  // The start-up of the project with the console's input; what it printed.
  std::string StartUpWith(const std::string& input) {
    const std::string in = dir_.Path("console.in"), out = dir_.Path("console.out");
    api_test::WriteText(in, input);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      if (std::freopen(in.c_str(), "r", stdin) == nullptr || std::freopen(out.c_str(), "w", stdout) == nullptr)
        ::_exit(120);
      ::setenv("OZMDEBUG", "INTER", 1);
      if (::chdir(Project().c_str()) != 0) ::_exit(121);
      q_lintara_init(true);
      const int status = qjProjInit(q_get_version(), false);
      std::fflush(nullptr);
      ::_exit(status == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return api_test::ReadText(out);
  }
};

// The status line the driver prints for its n-th command (from 1).
std::string StatusOf(const std::string& out, int n) {
  size_t at = out.find("Hexlane Interactive API Driver");
  for (int i = 0; i < n && at != std::string::npos; ++i) at = out.find("API $Cmd", at + 1);
  if (at == std::string::npos || (at = out.find("): ", at)) == std::string::npos) return "";
  return out.substr(at + 3, out.find('\n', at) - at - 3);
}

TEST_F(ConsoleDriver, ItsProjectCommandsReachTheProjectCode) {
  // Another copy of the sample, and a project list naming it.
  const std::string other = dir_.Path("other");
  fs::copy(api_test::Examples() + "/sample", other, fs::copy_options::recursive);
  api_test::WriteText(dir_.Path("list/projects.lst"), "0\n" + other + "\n");
  const std::string out = StartUpWith("a\nip " + dir_.Path("list") + "\nip " + dir_.Path("nothing") + "\nop " + other +
                                      " Lintara Lintara ozmModeREAD_WRITE\nr\nq\n");
  EXPECT_EQ(StatusOf(out, 1), "Successful completion") << out;  // the list's project opened
  EXPECT_EQ(StatusOf(out, 2), "File open error") << out;        // a folder without a list
  // The project code's own answer (inside the start-up, before qjProjInit
  // has made projects its concern, it finds no primary library yet).
  EXPECT_FALSE(StatusOf(out, 3).empty()) << out;
  EXPECT_EQ(out.find("General Failure"), std::string::npos) << out;
}

}  // namespace
