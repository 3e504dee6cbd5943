// A team's project, its folders shared through their group (set-group-id):
// one member has a sheet open for editing while another checks the project
// with the example host. The sheet loads read-only for him, and its wirelist
// is written all the same, since the wirelist folder lets him write.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "api/api_fixture.h"
#include "support/readable_install.h"

namespace {

namespace fs = std::filesystem;

using api_test::Member;

constexpr gid_t kTeam = 4243;
constexpr uid_t kAlice = 65534, kBob = 65533;

class TeamCheck : public api_test::SampleProject {
 protected:
  // The project's folders set-group-id for the team, its files the team's.
  void ShareWithTheTeam() {
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(Project().c_str(), 0, kTeam), 0);
    ASSERT_EQ(::chmod(Project().c_str(), 02775), 0);
    for (const auto& entry : fs::recursive_directory_iterator(Project())) {
      ASSERT_EQ(::chown(entry.path().c_str(), 0, kTeam), 0);
      ASSERT_EQ(::chmod(entry.path().c_str(), entry.is_directory() ? 02775 : 0664), 0);
    }
  }

  // The example host run by the member on the project: its exit status,
  // standard output and error in out_ and err_.
  int CheckAs(uid_t user) {
    const std::string host = dir_.Path("lintara");
    fs::copy_file(LINTARA_BUILD_DIR "/tools/lintara/lintara", host, fs::copy_options::overwrite_existing);
    ::chmod(host.c_str(), 0755);
    const std::string out = dir_.Path("host.out"), err = dir_.Path("host.err");
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(120);
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kTeam, kTeam, kTeam) != 0 || ::setresuid(user, user, user) != 0)
        ::_exit(121);
      ::umask(022);
      if (::chdir(dir_.path().c_str()) != 0) ::_exit(122);
      ::execl(host.c_str(), host.c_str(), Project().c_str(), static_cast<char*>(nullptr));
      ::_exit(123);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    out_ = api_test::ReadText(out);
    err_ = api_test::ReadText(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string out_, err_;
};

TEST_F(TeamCheck, ACheckOfASheetATeammateEditsWritesEveryWirelist) {
  if (::geteuid() != 0) GTEST_SKIP() << "team members need the superuser";
  ShareWithTheTeam();
  // What the members run must be readable by them, wherever the build lies.
  const std::string install = test_support::ReadableInstallCopy(dir_.Path("install"));
  ::setenv("ZRB_HOME", install.c_str(), 1);
  ::setenv("FDIR", install.c_str(), 1);
  Member alice(Project(), kAlice, kTeam);
  if (!alice.ready()) GTEST_SKIP() << "cannot become another user here";
  ASSERT_EQ(alice.Edit(), "ok");

  const int status = CheckAs(kBob);
  EXPECT_EQ(status, 0) << out_ << err_;
  EXPECT_NE(out_.find("2 sheets checked, 2 wirelists written, 0 errors"), std::string::npos) << out_ << err_;
  EXPECT_EQ(err_.find("read-only and its wirelist may not be written"), std::string::npos) << err_;
  struct stat wirelist {};
  ASSERT_EQ(::stat(Project("libs/main/wir/top.1").c_str(), &wirelist), 0);
  EXPECT_EQ(wirelist.st_uid, kBob);
  EXPECT_EQ(wirelist.st_gid, kTeam);
  EXPECT_NE(api_test::ReadText(Project("libs/main/wir/top.1")).find("EW"), std::string::npos);

  // Alice's edit was not disturbed: her lock still keeps the sheet hers.
  Open();
  block* top = LoadSheet("MAIN", "top");
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(top->isReadOnly());
}

}  // namespace
