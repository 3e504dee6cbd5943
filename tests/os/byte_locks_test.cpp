// Byte locks and side files: a wait ends at its time-out while another open
// holds the byte, shared locks admit each other and keep the exclusive one
// out, a side file is made with its model's access bits whatever the umask,
// and reserving room past the file-size limit is an error number, not a
// signal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>

#include "os/byte_locks.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

class ByteLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    model_ = dir_.path() + "/model";
    std::ofstream(model_) << "x";
    side_ = model_ + "-side";
  }
  test_support::TempDir dir_;
  std::string model_, side_;
};

TEST_F(ByteLocks, AWaitEndsAtItsTimeOutAndSharedLocksAdmitEachOther) {
  bool writable = false;
  const int a = os::ByteLockOpen(side_, model_, true, writable), b = os::ByteLockOpen(side_, model_, true, writable);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_TRUE(writable);
  ASSERT_EQ(os::ByteLockTry(a, 7), 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(os::ByteLockWait(b, 7, 50), 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(50));
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  bool held = false;
  uint64_t at = 0;
  ASSERT_TRUE(os::ByteLockHeld(b, 0, held, 100, &at));
  EXPECT_TRUE(held);
  EXPECT_EQ(at, 7u);
  ASSERT_TRUE(os::ByteUnlock(a, 7));
  EXPECT_EQ(os::ByteLockWait(b, 7, 50), 1);
  ASSERT_TRUE(os::ByteUnlock(b, 7));

  EXPECT_EQ(os::ByteLockTry(a, 9, true), 1);
  EXPECT_EQ(os::ByteLockTry(b, 9, true), 1);  // readers together
  EXPECT_EQ(os::ByteLockTry(b, 10), 1);
  EXPECT_EQ(os::ByteLockTry(a, 10, true), 0);  // a writer keeps readers out
  os::ByteLockClose(a);
  os::ByteLockClose(b);
}

TEST_F(ByteLocks, ASideFileTakesItsModelsAccessWhateverTheUmask) {
  ASSERT_EQ(::chmod(model_.c_str(), 0666), 0);
  const mode_t old = ::umask(077);
  bool writable = false;
  const int fd = os::ByteLockOpen(side_, model_, true, writable);
  ::umask(old);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  os::FileId byOpen, byPath;
  EXPECT_TRUE(os::OpenFileId(fd, byOpen));
  EXPECT_TRUE(os::PathFileId(side_, byPath));
  EXPECT_EQ(byOpen, byPath);
  os::ByteLockClose(fd);
  // Not made when the caller may not: a missing file stays missing.
  if (::geteuid() != 0) {
    EXPECT_EQ(os::ByteLockOpen(dir_.path() + "/other-side", "/etc/hostname", false, writable), -1);
    EXPECT_EQ(errno, ENOENT);
  }
}

TEST_F(ByteLocks, RoomPastTheFileSizeLimitIsAnErrorNumber) {
  bool writable = false;
  const int fd = os::ByteLockOpen(side_, model_, true, writable);
  ASSERT_GE(fd, 0);
  const int code = child_process::WithFileSizeLimit(1 << 16, [fd] {
    if (os::ReserveOpenFile(fd, 1 << 12) != 0) return 1;
    return os::ReserveOpenFile(fd, 1 << 20) == EFBIG ? 0 : 2;
  });
  EXPECT_EQ(code, 0);
  uint64_t size = 0;
  ASSERT_TRUE(os::OpenFileSize(fd, size));
  EXPECT_EQ(size, 4096u);
  os::ByteLockClose(fd);
}

}  // namespace
