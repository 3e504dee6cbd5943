// What the block-name and block-file functions answer from the storage layer
// on an open project: names, paths and libraries, whether a block's files may
// be written, who holds a sheet's lock, and giving a lock up.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>

#include "api/api_fixture.h"
#include "model/core/block_files.h"
#include "model/core/object_alloc.h"
#include "model/names/block_names.h"
#include "runtime/flat_strings.h"

namespace {

namespace fs = std::filesystem;

using api_test::Member;
using api_test::SystemPath;

class StorageAnswers : public api_test::SampleProject {};

TEST_F(StorageAnswers, NamesPathsAndLibrariesComeFromTheProject) {
  Open();
  block* top = LoadSheet("MAIN", "top");
  ASSERT_NE(top, nullptr);
  const std::string main = fs::canonical(Project("libs/main")).string();
  EXPECT_EQ(SystemPath(q_file_name(top)), main + "/sch/top.1");
  EXPECT_STREQ(qjBlockDirName(top), "MAIN");
  // A block without a file or library lies in the primary library's folder.
  block* fresh = q_copy_block(q_alloc_block(KIND_SCHEMATIC));  // ours: ended below
  char* name = q_alloc_string(6);
  std::strcpy(name, "fresh");
  fresh->SetNameOwned(name);
  EXPECT_EQ(SystemPath(q_file_name(fresh)), main + "/fresh.1");
  EXPECT_EQ(SystemPath(qjBlockDirName(fresh)), main);
  q_free_block(fresh);
  EXPECT_EQ(qjValidFileName("PARTS:nand2.1", KIND_SCHEMATIC, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(qjValidFileName("NOSUCH:nand2.1", KIND_SCHEMATIC, nullptr, nullptr, nullptr), 0);  // 1236
}

TEST_F(StorageAnswers, TheFoldersOfABlocksFilesSayWhetherTheyMayBeWritten) {
  Open();
  block* top = LoadSheet("MAIN", "top");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(qjBlockSchIsWritable(top), 1);
  EXPECT_EQ(qjBlockSymIsWritable(top), 1);                   // sym/top.1 may be made ...
  EXPECT_FALSE(fs::exists(Project("libs/main/sym/top.1")));  // ... and was not made to find out
  EXPECT_EQ(qjBlockWirIsWritable(top), 1);
  EXPECT_FALSE(fs::exists(Project("libs/main/wir/top.1")));

  // A wirelist that may be replaced is writable whoever may write it in
  // place; one marked read-only is not; neither is any in a read-only folder.
  Write("libs/main/wir/top.1", "V 5.4\nEW\n");
  ASSERT_EQ(::chmod(Project("libs/main/wir/top.1").c_str(), 0644), 0);
  EXPECT_EQ(qjBlockWirIsWritable(top), 1);
  ASSERT_EQ(::chmod(Project("libs/main/wir/top.1").c_str(), 0444), 0);
  EXPECT_EQ(qjBlockWirIsWritable(top), 0);
  ASSERT_EQ(::chmod(Project("libs/main/wir/top.1").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(Project("libs/main/wir").c_str(), 0555), 0);
  EXPECT_EQ(qjBlockWirIsWritable(top), 0);
  ASSERT_EQ(::chmod(Project("libs/main/wir").c_str(), 0755), 0);
  EXPECT_EQ(qjBlockOatIsWritable(top), 1);
}

// Another process edits the sheet: this one loads it read-only and is told
// who holds it, as the load's message names the holder.
TEST_F(StorageAnswers, TheLockOfASheetAnotherProcessEditsIsNamed) {
  Member other(Project());
  ASSERT_TRUE(other.ready());
  ASSERT_EQ(other.Edit(), "ok");
  Open();
  block* top = LoadSheet("MAIN", "top");
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(top->isReadOnly());
  EXPECT_EQ(qjBlockLockFile(top), 1);
  char** info = qjBlockGetLockInfo(top);
  ASSERT_NE(info, nullptr);
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  EXPECT_STRNE(info[0], "");  // the owner
  EXPECT_TRUE(std::regex_match(info[1], std::regex("[A-Z][a-z]{2} [0-9]+ [0-9]{4} [0-9]+:[0-9]{2}:[0-9]{2}")))
      << info[1];
  EXPECT_EQ(std::string(info[2]), std::to_string(other.pid()));
  EXPECT_STREQ(info[3], host);
  EXPECT_EQ(info[4], nullptr);
  qjBlockFreeLockInfo(info);
  EXPECT_EQ(qjBlockGetOatLockInfo(top), nullptr);

  block* half = LoadSheet("MAIN", "half");  // nobody edits it
  ASSERT_NE(half, nullptr);
  EXPECT_FALSE(half->isReadOnly());
  EXPECT_EQ(qjBlockGetLockInfo(half), nullptr);
}

// A sheet this process opened for editing keeps the others out until its
// lock is given up.
TEST_F(StorageAnswers, UnlockingASheetThisProcessEditsLetsTheOthersHaveIt) {
  Member other(Project());
  ASSERT_TRUE(other.ready());
  Open();
  block* top = LoadSheet("MAIN", "top");
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(qjpFileReopen(top->GetFileObject(), ozmModeREAD_WRITE), 1);  // open for editing
  EXPECT_EQ(other.Load(), "read-only");
  char** mine = qjBlockGetLockInfo(top);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(std::string(mine[2]), std::to_string(::getpid()));
  qjBlockFreeLockInfo(mine);
  EXPECT_EQ(qjBlockUnlockFile(top), 0);  // no lock-information record: nothing to do
  mine = qjBlockGetLockInfo(top);
  EXPECT_NE(mine, nullptr);
  qjBlockFreeLockInfo(mine);
  EXPECT_EQ(qjBlockIgnoreModifiedFile(top), 0);
  EXPECT_EQ(qjBlockUnlockFile(top), 1);
  EXPECT_EQ(qjBlockGetLockInfo(top), nullptr);
  EXPECT_EQ(other.Load(), "writable");
}

}  // namespace
