// File status and information with their batch caches, scans, directory
// reading, listings and their cache, copying, renaming and temporary files.
#include "runtime/zvfile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/os.h"
#include "runtime/kzerr.h"
#include "runtime/kzmem.h"
#include "runtime/kznoop.h"
#include "runtime/kzregexp.h"
#include "runtime/zvstream.h"
#include "support/file_text.h"
#include "support/fresh_process.h"

namespace fs = std::filesystem;

namespace {

// Makes a new directory current for as long as the object lives, so the relative names in a test
// stay inside it. The current directory belongs to the whole process, so two of these should not
// overlap.
class TempCwd {
 public:
  TempCwd() {
    char tmpl[] = "/tmp/zvfileXXXXXX";
    dir_ = ::mkdtemp(tmpl);
    fs::current_path(dir_);
  }
  // Steps out of the directory, then gives the owner all permissions back, since a test may have
  // left read-only entries, and removes the tree last.
  ~TempCwd() {
    std::error_code ec;
    fs::current_path("/", ec);
    for (auto& e : fs::recursive_directory_iterator(dir_, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  // Gives the directory as the file layer reports it: "/tmp/zvfileAb" becomes "\tmp\zvfileAb\".
  std::string Engine() const {
    std::string p = dir_;
    for (char& c : p)
      if (c == '/') c = '\\';
    return p + "\\";
  }

 private:
  std::string dir_;
};

// Opening truncates, so a second Write to the same name replaces the content. Binary mode keeps
// the bytes as given.
void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

using test_support::ReadFile;

// Sets access and modification time to the whole second t. ASSERT_EQ leaves only this helper, not
// the calling test.
void SetMtime(const std::string& path, time_t t) {
  const timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Appends the path and answers 1, which tells the scan to go on.
int Collect(const char* path, void* data) {
  static_cast<std::vector<std::string>*>(data)->push_back(path);
  return 1;
}

}  // namespace

TEST(ZvFile, StatusByKind) {
  TempCwd cwd;
  Write("f.txt", "x");
  fs::create_directory("d");
  struct Case {
    const char* path;
    int kind, want;
  };
  // Kind 2 asks for a directory, 3 for a file and 4 for either. The answers are 0 for found, 4 for
  // not found and 2 for a request that makes no sense, such as a file named "d\". Wildcards are
  // not expanded: "*.txt" gives 4 although f.txt is there.
  const Case cases[] = {
      {"f.txt", 3, 0}, {"f.txt", 2, 4}, {"f.txt", 4, 0}, {"d", 2, 0},   {"d", 3, 4},
      {"d", 4, 0},     {"d\\", 2, 0},   {"d\\", 4, 0},   {"d\\", 3, 2}, {"missing", 4, 4},
      {"*.txt", 3, 4}, {"f.tx?", 4, 4}, {"\\", 2, 0},    {"\\", 3, 2},  {"f.txt\\x", 4, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(zvFileStatus(c.path, c.kind), c.want) << c.path << " kind " << c.kind;
  EXPECT_EQ(zvFileStatus(nullptr, 3), 2);

  char out[ZV_PATH_MAX] = "x";
  // The result is the full path with ".." worked out; a failure empties the buffer.
  EXPECT_EQ(zvFileResolve("d\\..\\f.txt", 3, out), 0);
  EXPECT_EQ(out, cwd.Engine() + "f.txt");
  EXPECT_EQ(zvFileResolve("nothing", 3, out), 4);
  EXPECT_STREQ(out, "");
}

TEST(ZvFile, WildcardScanCallsBackPerMatch) {
  TempCwd cwd;
  for (const char* n : {"a1.txt", "A2.TXT", "b.txt", "a3.dat"}) Write(n, "x");
  fs::create_directory("a4.txt");
  std::vector<std::string> found;
  EXPECT_EQ(zvPathScan("a*.txt", 3, Collect, &found), 0);
  // The pattern ignores case, and kind 3 leaves out a4.txt, which is a directory.
  EXPECT_EQ(found, (std::vector<std::string>{cwd.Engine() + "a1.txt", cwd.Engine() + "A2.TXT"}));
  found.clear();
  EXPECT_EQ(zvPathScan("a*.txt", 2, Collect, &found), 0);
  EXPECT_EQ(found, (std::vector<std::string>{cwd.Engine() + "a4.txt"}));
  EXPECT_EQ(zvPathScan("z*", 4, Collect, &found), 4);
  EXPECT_EQ(zvPathScan("nodir\\*", 4, Collect, &found), 4);
  // A callback answering other than 1 stops the walk.
  int calls = 0;
  // Five entries match, but the callback answers 0 at the second. A scan stopped this way still
  // counts as successful.
  EXPECT_EQ(zvPathScan("*", 4, [](const char*, void* n) { return ++*static_cast<int*>(n) == 2 ? 0 : 1; },
                       &calls),
            0);
  EXPECT_EQ(calls, 2);
  // A plain path: one callback with the full path.
  found.clear();
  // A null callback turns the scan into a plain check that the path exists.
  EXPECT_EQ(zvPathScanSimple("b.txt", 3, nullptr), 0);
  EXPECT_EQ(zvPathScan("B.txt", 3, Collect, &found), 0);
  // The file is b.txt: the lookup ignores case, and the path passed on keeps the caller's
  // spelling.
  EXPECT_EQ(found, (std::vector<std::string>{cwd.Engine() + "B.txt"}));
  static int simple_calls;
  simple_calls = 0;
  EXPECT_EQ(zvPathScanSimple("a?.*", 4, [](const char*) { return ++simple_calls, 1; }), 0);
  // Kind 4 takes a1.txt, A2.TXT and a3.dat as well as the directory a4.txt.
  EXPECT_EQ(simple_calls, 4);
}

TEST(ZvFile, InfoReportsLocalTimeSizeAndKind) {
  os::SetEnv("TZ", "EST5");  // five hours west of UTC, no summer time
  TempCwd cwd;
  Write("f", std::string(1234, 'z'));
  SetMtime("f", 1000000000);
  int32_t t = 0;
  uint32_t size = 0;
  int kind = 0;
  ASSERT_EQ(zvFileInfo("f", &t, &size, &kind), 0);
  // The time comes back as local time: 1000000000 less 18000 seconds.
  EXPECT_EQ(t, 1000000000 - 5 * 3600);
  EXPECT_EQ(size, 1234u);
  EXPECT_EQ(kind, 3);
  // Outputs the caller does not want may be null.
  ASSERT_EQ(zvFileInfo(".\\", nullptr, nullptr, &kind), 0);
  EXPECT_EQ(kind, 2);
  t = 7;
  EXPECT_EQ(zvFileInfo("missing", &t, nullptr, nullptr), 4);
  // A failure leaves the outputs as they were.
  EXPECT_EQ(t, 7);
  EXPECT_EQ(zvFileInfo(nullptr, nullptr, nullptr, nullptr), 4);
}

TEST(ZvFile, FilesStampedAtTheEpochExist) {
  os::SetEnv("TZ", "UTC");
  TempCwd cwd;
  // A time of 0 is a valid stamp and must not be read as a missing file. Starting t at -5 shows
  // that the 0 was really written.
  for (time_t stamp : {0, 1}) {
    Write("old", "x");
    SetMtime("old", stamp);
    int32_t t = -5;
    EXPECT_EQ(zvFileInfo("old", &t, nullptr, nullptr), 0);
    EXPECT_EQ(t, stamp);
    EXPECT_EQ(zvFileStatus("old", 3), 0) << stamp;
    EXPECT_EQ(zvPathScan("ol*", 3, nullptr, nullptr), 0);
  }
}

TEST(ZvFile, StatusCacheKeepsMissingAnswersOnly) {
  TempCwd cwd;
  ASSERT_EQ(zvFileStatusBatch(1), 1);
  EXPECT_EQ(zvFileStatus("later", 3), 4);
  Write("later", "x");
  EXPECT_EQ(zvFileStatus("LATER", 3), 4);  // served from the cache, case ignored
  // Present paths are examined again, through the information cache that the
  // batch opened too: its answer stands for the batch.
  Write("present", "x");
  EXPECT_EQ(zvFileStatus("present", 3), 0);
  fs::remove("present");
  EXPECT_EQ(zvFileStatus("present", 3), 0);
  zvFileInfoBatch(0);  // close the information level: examined for real
  EXPECT_EQ(zvFileStatus("present", 3), 4);
  // Puts back the level closed above, so that opens and closes are paired again when the batch
  // ends.
  zvFileInfoBatch(1);
  // The answer depends on the kind asked for.
  fs::create_directory("dir");
  // The remembered "missing" for kind 3 must not be served for kind 2, so an entry has to depend
  // on both path and kind.
  EXPECT_EQ(zvFileStatus("dir", 3), 4);
  EXPECT_EQ(zvFileStatus("dir", 2), 0);
  // What the file layer itself creates is seen at once.
  EXPECT_EQ(zvFileStatus("made", 3), 4);
  // Write goes round the file layer and leaves the cached answer standing, as "later" showed;
  // zvFileCreate and zvMakeDir drop it.
  EXPECT_EQ(zvFileCreate("made", 3), 0);
  EXPECT_EQ(zvFileStatus("made", 3), 0);
  char newdir[ZV_PATH_MAX] = "newdir";
  EXPECT_EQ(zvFileStatus(newdir, 2), 4);
  EXPECT_EQ(zvMakeDir(newdir), 0);
  ASSERT_EQ(zvFileStatusBatch(0), 1);
  // Closing the batch forgets the missing answers, so the file written long before is seen at
  // last.
  EXPECT_EQ(zvFileStatus("later", 3), 0);
}

// Two opens need two closes. Until the second close the first answers hold, both the size of 3 for
// "f" and the absence of "gone", although the disk has changed.
TEST(ZvFile, InformationCacheNests) {
  TempCwd cwd;
  Write("f", "abc");
  uint32_t size = 0;
  ASSERT_EQ(zvFileInfoBatch(1), 1);
  ASSERT_EQ(zvFileInfoBatch(1), 1);
  ASSERT_EQ(zvFileInfo("f", nullptr, &size, nullptr), 0);
  EXPECT_EQ(zvFileInfo("gone", nullptr, nullptr, nullptr), 4);
  Write("f", "abcdef");
  Write("gone", "now here");
  ASSERT_EQ(zvFileInfoBatch(0), 1);
  ASSERT_EQ(zvFileInfo("f", nullptr, &size, nullptr), 0);
  EXPECT_EQ(size, 3u);  // still the first answer: one level remains open
  EXPECT_EQ(zvFileInfo("gone", nullptr, nullptr, nullptr), 4);
  ASSERT_EQ(zvFileInfoBatch(0), 1);
  ASSERT_EQ(zvFileInfo("f", nullptr, &size, nullptr), 0);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(zvFileInfo("gone", nullptr, nullptr, nullptr), 0);
}

TEST(ZvFile, NoBatchTurnsCachesOff) {
  os::SetEnv("ZRB_NO_BATCH", "1");
  TempCwd cwd;
  // With this variable set, opening a batch answers 0 and each lookup goes to the disk, so the new
  // file is seen at once.
  EXPECT_EQ(zvFileStatusBatch(1), 0);
  EXPECT_EQ(zvFileInfoBatch(1), 0);
  EXPECT_EQ(zvFileStatus("f", 3), 4);
  Write("f", "x");
  EXPECT_EQ(zvFileStatus("f", 3), 0);
  EXPECT_EQ(zvFileStatusBatch(0), 0);
}

TEST(ZvFile, DirectoryReading) {
  TempCwd cwd;
  Write("b.txt", "x");
  Write("ro.txt", "x");
  fs::permissions("ro.txt", fs::perms::owner_read);
  fs::create_directory("Sub");
  zvDir* d = zvOpenDir(".");
  ASSERT_NE(d, nullptr);
  std::vector<std::string> names;
  std::vector<uint32_t> attrs;
  while (zvDirEnt* e = zvReadDir(d)) {
    names.push_back(zvDirEntName(e));
    attrs.push_back(zvDirEntAttr(e));
  }
  // The names come sorted without regard to case after the two dot entries: "ro.txt" precedes
  // "Sub", which byte order would turn round.
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "b.txt", "ro.txt", "Sub"}));
  EXPECT_EQ(attrs[2], ZV_ATTR_ARCHIVE);
  // The missing write permission shows up as the read-only bit beside the archive bit.
  EXPECT_EQ(attrs[3], ZV_ATTR_ARCHIVE | ZV_ATTR_READONLY);
  EXPECT_EQ(attrs[4] & ZV_ATTR_DIRECTORY, ZV_ATTR_DIRECTORY);
  EXPECT_EQ(zvReadDir(d), nullptr);
  EXPECT_EQ(zvCloseDir(d), 0);
  // A handle that is not open is refused without being read.
  errno = 0;
  EXPECT_EQ(zvReadDir(d), nullptr);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(zvCloseDir(d), -1);
  EXPECT_EQ(zvOpenDir("missing"), nullptr);
  zvDir* empty = zvOpenDir("");  // the current directory
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(zvCloseDir(empty), 0);
}

TEST(ZvFile, ListingsSortedInByteOrder) {
  os::SetEnv("TZ", "UTC");
  TempCwd cwd;
  Write("b", "12");
  Write("B", "1");
  Write("a", "123");
  fs::create_directory("c");
  SetMtime("a", 5000);
  zvDirCache* names = zvDirList(".");
  ASSERT_EQ(names->count, 4);
  EXPECT_EQ(names->refCount, 1);
  // Capital letters have smaller byte values than small ones, so "B" (66) precedes "a" (97). This
  // differs from the order of zvReadDir.
  const char* order[] = {"B", "a", "b", "c"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(names->entries[i].name, order[i]);
  zvDirCacheRelease(names);
  // The full form also fills in time, size and kind for the entries, here "a" at index 1 and "c"
  // at index 3.
  zvDirCache* full = zvDirListFull(".");
  EXPECT_EQ(full->entries[1].time, 5000);
  EXPECT_EQ(full->entries[1].size, 3u);
  EXPECT_EQ(full->entries[1].kind, 3);
  EXPECT_EQ(full->entries[3].kind, 2);
  zvDirCacheRelease(full);
  // A missing directory gives an empty listing rather than null, and it is released like the
  // others.
  zvDirCache* none = zvDirList("missing");
  EXPECT_EQ(none->count, 0);
  zvDirCacheRelease(none);
}

TEST(ZvFile, DirectoryCacheRefreshesNamesAtTheSameTime) {
  TempCwd cwd;
  Write("one", "1");
  const std::string dir = cwd.Engine();
  // The first argument is the directory time as the caller knows it; the cache compares it with
  // the one it holds, so made-up values such as 100 will do.
  zvDirCache* first = zvDirCacheGet(100, dir.c_str());
  ASSERT_EQ(first->count, 1);
  // Same directory time: names are read again, known entries keep their
  // cached information, new ones are examined.
  Write("one", "1111");
  Write("two", "22");
  zvDirCache* second = zvDirCacheGet(100, dir.c_str());
  ASSERT_EQ(second->count, 2);
  // "one" now has 4 bytes on disk, but its cached size of 1 is served; "two" is new and was
  // examined.
  EXPECT_EQ(second->entries[0].size, 1u);
  EXPECT_EQ(second->entries[1].size, 2u);
  // Another time: everything examined anew.
  zvDirCache* third = zvDirCacheGet(101, dir.c_str());
  EXPECT_EQ(third->entries[0].size, 4u);
  EXPECT_EQ(third->dirTime, 101);
  EXPECT_EQ(third->refCount, 1);  // the cache's own reference
  // The caller of zvDirCacheGet gets no reference of its own. Without this one the purge would
  // free the listing; with it the count drops from 2 to 1 and the test releases the rest.
  ++third->refCount;               // kept across a purge
  zvDirCachePurge();
  EXPECT_EQ(third->refCount, 1);
  zvDirCacheRelease(third);
}

namespace {
// Carries the names recorded so far and the number at which RecordEntry is to stop the scan.
struct Seen {
  std::vector<std::string> names;
  int stop_after = 1000;
};
// Answers 0 once stop_after names are recorded: with 2, the second entry is still kept and the
// third is not offered.
int RecordEntry(void* data, const char*, const char* name, int32_t, uint32_t, int) {
  auto* s = static_cast<Seen*>(data);
  s->names.push_back(name);
  return static_cast<int>(s->names.size()) < s->stop_after ? 1 : 0;
}
}  // namespace

TEST(ZvFile, DirScan) {
  TempCwd cwd;
  for (const char* n : {"a.txt", "B.TXT", "c.dat"}) Write(n, "x");
  fs::create_directory("d.txt");
  Seen seen;
  // The result counts the entries handed to the callback: two files and the directory d.txt.
  EXPECT_EQ(zvDirScan(".", "*.txt", 4, RecordEntry, &seen), 3);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"B.TXT", "a.txt", "d.txt"}));
  seen.names.clear();
  EXPECT_EQ(zvDirScan(".", "*.txt", 3, RecordEntry, &seen), 2);
  EXPECT_EQ(zvDirScan(".", nullptr, 2, reinterpret_cast<zvDirScanFn>(kzNoOp), nullptr), 1);
  seen = Seen{{}, 2};
  EXPECT_EQ(zvDirScan(".", nullptr, 4, RecordEntry, &seen), 2);  // the callback stopped it
  // A file: one callback with its path as directory and name.
  struct File {
    std::string dir, name;
  } file;
  // Neither the pattern nor the kind is applied when the path is itself a file: "nomatch" and kind
  // 2 still lead to the callback.
  EXPECT_EQ(zvDirScan("c.dat", "nomatch", 2,
                      [](void* d, const char* dir, const char* name, int32_t, uint32_t, int kind) {
                        auto* f = static_cast<File*>(d);
                        f->dir = dir;
                        f->name = name;
                        return kind;
                      },
                      &file),
            1);
  EXPECT_EQ(file.dir, cwd.Engine() + "c.dat");
  EXPECT_EQ(file.name, file.dir);
  EXPECT_EQ(zvDirScan("missing", nullptr, 4, RecordEntry, &seen), 4);
}

// The raise leaves zvDirScan without a normal return, so the listing it holds has to be given back
// on the way out. Memory debugging makes this visible by counting live blocks.
TEST(ZvFile, DirScanReleasesListingWhenCallbackRaises) {
  FRESH_PROCESS_OR_RETURN();
  os::SetEnv("KZ_MEMDBG", "1");  // live blocks counted per tag
  TempCwd cwd;
  Write("a", "x");
  kzErrCatch frame(KZ_ERR_ALL);
  bool completed = frame.Run([&] {
    zvDirScan(".", nullptr, 4,
              [](void*, const char*, const char*, int32_t, uint32_t, int) -> int {
                kzErrRaiseText(kzErrClassFailed, "test", kzSevError, "stop");
              },
              nullptr);
  });
  ASSERT_FALSE(completed);
  EXPECT_STREQ(kzErrText(kzErrCurrent.error), "stop");
  frame.Swallow();
  // Once the cache lets go, no listing is left alive.
  zvDirCachePurge();
  int live = 0;
  kzMemDbgForEachTag("zvDirCache", [](void* n, void*) { ++*static_cast<int*>(n); }, &live);
  EXPECT_EQ(live, 0);
}

TEST(ZvFile, FindEntryAndRegexpScan) {
  TempCwd cwd;
  for (const char* n : {"Alpha.txt", "beta.txt", "gamma.dat"}) Write(n, "x");
  char out[ZV_PATH_MAX];
  // Here 1 means found and 0 not found, unlike the status calls.
  EXPECT_EQ(zvDirFindEntry("Alpha.txt", 3, out), 1);
  EXPECT_EQ(out, cwd.Engine() + "Alpha.txt");
  EXPECT_EQ(zvDirFindEntry("alpha.txt", 3, out), 0);  // the exact name only
  EXPECT_EQ(zvDirFindEntry("Alpha.txt", 2, out), 0);

  kzRegexp* re = kzRegexpCompile("^([a-z]+)\\.txt$");
  std::vector<std::string> found;
  auto record = [](const char* path, void* data, kzRegmatch match) {
    char group[32];
    kzRegexpSub(&match, 1, group, sizeof group);
    static_cast<std::vector<std::string>*>(data)->push_back(std::string(path) + "|" + group);
  };
  EXPECT_EQ(zvDirScanRegexp(".", 3, re, record, &found), 0);
  // The expression respects case, so the capital keeps Alpha.txt out, and gamma.dat fails on its
  // extension. Group 1 is the name without ".txt".
  EXPECT_EQ(found, (std::vector<std::string>{cwd.Engine() + "beta.txt|beta"}));
  EXPECT_EQ(zvDirScanRegexp(".", 2, re, record, &found), 4);
  EXPECT_EQ(zvDirScanRegexp("~nobody", 3, re, record, &found), 2);
  kzRegexpFree(re);
}

TEST(ZvFile, CopyKeepsContentAndTimes) {
  TempCwd cwd;
  std::string big(100000, '\0');
  // Since 7 is odd, the products run through all 256 byte values, zero included, so a copy that
  // treats the data as text would show.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  Write("src", big);
  // An old fixed time, so a copy stamped with the present would not pass the comparison below.
  SetMtime("src", 1200000000);
  EXPECT_EQ(zvFileCopy("src", "dst"), 0);
  EXPECT_EQ(ReadFile("dst"), big);
  EXPECT_EQ(fs::last_write_time("dst"), fs::last_write_time("src"));

  // Onto itself (also under another spelling): refused, the file intact.
  EXPECT_EQ(zvFileCopy("src", "SRC"), 4);
  EXPECT_EQ(zvFileCopy("src", ".\\src"), 4);
  EXPECT_EQ(ReadFile("src"), big);
  EXPECT_EQ(zvFileCopy("missing", "dst2"), 4);
  // A copy that cannot read its source must not leave an empty target behind.
  EXPECT_FALSE(fs::exists("dst2"));
  EXPECT_EQ(zvFileCopy("src", "nodir\\dst"), 4);
}

TEST(ZvFile, TransferReportsReadAndWriteFailures) {
  TempCwd cwd;
  Write("src", "data");
  EXPECT_EQ(zvxfer(nullptr, stdout), 2);
  // Reading a directory fails: not a success.
  FILE* dir = std::fopen(".", "rb");
  ASSERT_NE(dir, nullptr);
  FILE* out = std::fopen("out", "wb");
  EXPECT_EQ(zvxfer(dir, out), 3);
  std::fclose(dir);
  std::fclose(out);
  // A full device.
  FILE* in = std::fopen("src", "rb");
  // This device accepts the open but refuses the data. Four bytes fit in a stream buffer, so the
  // failure may show only on a flush, which the result has to cover.
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(zvxfer(in, full), 3);
  std::fclose(in);
  std::fclose(full);
  // Copying onto a full device is a stream error and leaves the device alone.
  EXPECT_EQ(zvFileCopy("src", "/dev/full"), 3);
  // Clearing up after a failed copy must not delete a target that is a device.
  EXPECT_TRUE(fs::exists("/dev/full"));
}

TEST(ZvFile, CopyTimeOnly) {
  TempCwd cwd;
  Write("a", "1");
  Write("b", "2");
  SetMtime("a", 1100000000);
  // This call answers 1 for success, where zvFileCopy answers 0.
  EXPECT_EQ(zvFileCopyTime("a", "b"), 1);
  EXPECT_EQ(fs::last_write_time("a"), fs::last_write_time("b"));
  EXPECT_EQ(zvFileCopyTime("missing", "b"), 0);
}

TEST(ZvFile, TempFiles) {
  TempCwd cwd;
  fs::create_directory("t");
  // The buffer goes in holding a directory and comes back holding the full path of the new file.
  char a[ZV_PATH_MAX] = "t";
  char b[ZV_PATH_MAX] = "t\\";
  ASSERT_EQ(zvTempFile(a), 0);
  ASSERT_EQ(zvTempFile(b), 0);
  const std::string prefix = cwd.Engine() + "t\\kz";  // one separator, with or without
  EXPECT_EQ(std::string(a).substr(0, prefix.size()), prefix);
  EXPECT_EQ(std::string(b).substr(0, prefix.size()), prefix);
  // Six generated characters follow the "kz".
  EXPECT_EQ(std::strlen(a), prefix.size() + 6);
  EXPECT_STRNE(a, b);
  EXPECT_EQ(zvFileStatus(a, 3), 0);
  // Stepping back 2 keeps the "kz", giving the name within t. The file already exists with no
  // content, which reserves the name.
  EXPECT_EQ(fs::file_size(fs::path("t") / std::string(a).substr(prefix.size() - 2)), 0u);

  char missing[ZV_PATH_MAX] = "nodir";
  EXPECT_EQ(zvTempFile(missing), 4);
  EXPECT_STREQ(missing, "nodir");
  // A directory of 246 characters or more.
  std::string deep = cwd.Engine();
  std::string sys = fs::current_path().string();
  // Each round adds 11 characters to both spellings. The directory is really created, so the
  // refusal comes from its length and not from its absence.
  while (deep.size() < 246) {
    deep += "dddddddddd\\";
    sys += "/dddddddddd";
  }
  fs::create_directories(sys);
  char longdir[ZV_PATH_MAX];
  std::strcpy(longdir, deep.c_str());
  EXPECT_EQ(zvTempFile(longdir), 2);
}

TEST(ZvFile, RenameReplacesAtomicallyAndKeepsTargetOnFailure) {
  TempCwd cwd;
  Write("a", "new");
  Write("b", "old");
  EXPECT_EQ(zvFileRename("a", "b"), 0);
  EXPECT_FALSE(fs::exists("a"));
  EXPECT_EQ(ReadFile("b"), "new");
  // A failed rename loses nothing.
  EXPECT_EQ(zvFileRename("missing", "b"), 4);
  EXPECT_EQ(ReadFile("b"), "new");
  fs::create_directory("full");
  Write("full/x", "x");
  // A rename cannot replace a directory that has entries; the source must stay where it was.
  EXPECT_EQ(zvFileRename("b", "full"), 2);  // a non-empty directory in the way
  EXPECT_EQ(ReadFile("b"), "new");
  EXPECT_EQ(zvFileRename("b", "nodir\\b"), 4);
  // A change of letter case renames.
  EXPECT_EQ(zvFileRename("b", "B"), 0);
  EXPECT_TRUE(fs::exists("B"));
  EXPECT_FALSE(fs::exists("b"));
  // The status cache forgets both names.
  ASSERT_EQ(zvFileStatusBatch(1), 1);
  // Stores a missing answer for "c", which would still be served after the rename if it were not
  // dropped.
  EXPECT_EQ(zvFileStatus("c", 3), 4);
  EXPECT_EQ(zvFileRename("B", "c"), 0);
  EXPECT_EQ(zvFileStatus("c", 3), 0);
  EXPECT_EQ(zvFileStatus("B", 3), 4);
  zvFileStatusBatch(0);
}
