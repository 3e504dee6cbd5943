// The file interface of open objects: streams, descriptors and portable
// binary files through their objects, the refusals of every wrong handle,
// the mode texts, the out-of-date test and the directory index.
#include "storage/objects/object_files.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/kzdufs.h"
#include "storage/listings/dir_cache.h"
#include "storage/objects/object_open.h"
#include "storage/storage_fixture.h"

namespace {

// Reaches files through objects: each test makes an object for a path in the temporary directory,
// opens it or puts a handle in its record, and checks what comes back. The fixture's library is
// marked open in read-write mode and its path is the temporary directory, so objects can be opened
// under it. Stream, descriptor and portable binary calls share one object type, and the kind of
// the open handle decides which of them answer. Trace text from the code under test collects in a
// string that is emptied before each test.
std::string g_trace;
// Appends, so text that arrives in several calls can be searched as one string.
void CollectTrace(const char* text) { g_trace += text; }

class OzmFilesTest : public StorageTest {
 protected:
  // The base set-up goes first because the lines after it work on the fixture's classes and
  // library. The class lists let a file object stand under the database as well as under a
  // directory.
  void SetUp() override {
    StorageTest::SetUp();
    int st = 0;
    ozmiAddClassList(&file_->parents, database_, &st);
    ozmiAddClassList(&file_->parents, dir_, &st);
    lib_->state = ozmStateOPEN;
    lib_->openMode = ozmModeREAD_WRITE;
    ozmi::SetText(&lib_->physPath, Engine(Temp()).c_str());
    g_trace.clear();
  }
  void TearDown() override {
    // Sink and mask outlast a single test, so both are reset here. The last test relies on it: its
    // first ozmSetTraceSink must answer nullptr as the previous sink.
    ozmSetTraceSink(nullptr);
    ozmTraceMask = 0;
    StorageTest::TearDown();
  }
  // Makes the object, then opens it, and returns the result of the open, which is what the callers
  // test for null. The name is used both for the object and for the file below Temp(). The status
  // of making it is checked here; the status of opening it reaches the caller through the optional
  // pointer.
  ozmiObject* Open(const char* name, uint32_t mode, int* status = nullptr) {
    int st = 0;
    const std::string path = Engine(Temp() + "/" + name);
    ozmiObject* obj = ozmiNewObj(lib_, file_, name, nullptr, 0, path.c_str(), -1, &st);
    EXPECT_EQ(st, 0);
    ozmiObject* got = ozmOpenObj(obj, mode, &st);
    if (status != nullptr) *status = st;
    return got;
  }
};

TEST_F(OzmFilesTest, StreamsWriteAndReadBackThroughTheObject) {
  ozmiObject* out = Open("a.txt", ozmModeWRITE);
  ASSERT_NE(ozmObjGetStream(out), nullptr);
  EXPECT_EQ(ozmObjPutc('x', out), 'x');
  EXPECT_EQ(ozmObjPuts("yz\n", out), 0);
  // The answer is 0 for success, not the number of characters as with fprintf.
  EXPECT_EQ(ozmObjPrintf(out, "%d-%s\r\n", 42, "k"), 0);
  EXPECT_EQ(ozmObjWrite("LIBRARY rest\n", 1, 13, out), 13u);
  EXPECT_EQ(ozmObjFlush(out), 0);
  // 1 byte from Putc, 3 from Puts, 6 from "42-k\r\n" and 13 from Write make 23. The carriage
  // return is counted, so it is in the file and is dropped later, by ozmObjGetLine.
  EXPECT_EQ(ozmObjTell(out), 23);
  EXPECT_EQ(ozmObjFerror(out), 0);
  ASSERT_EQ(ozmiCloseObj(out, 0), 0);

  ozmiObject* in = Open("a.txt", ozmModeREAD);
  ASSERT_NE(in, nullptr);
  char buf[16];
  // The line joins what Putc and Puts wrote separately, and it keeps its newline.
  EXPECT_STREQ(ozmObjGets(buf, sizeof buf, in), "xyz\n");
  EXPECT_STREQ(ozmObjGetLine(in), "42-k\n");  // CR LF folded
  // Each entry holds the full word, the shortest abbreviation accepted and the code returned. The
  // entry with a null word ends the table.
  const zvKeyword keys[] = {{"LIBRARY", 3, 7}, {"LIST", 2, 9}, {nullptr, 0, 0}};
  char token[8];
  EXPECT_EQ(ozmObjGetKeyword(in, token, sizeof token, " \n", " ", keys), 7);
  EXPECT_STREQ(token, "LIBRARY");
  EXPECT_EQ(ozmObjGetc(in), ' ');  // the stop character was pushed back
  EXPECT_EQ(ozmObjUngetc('_', in), '_');
  // The pushed-back character comes first, so the five bytes are '_' and the four of "rest".
  EXPECT_EQ(ozmObjRead(buf, 1, 5, in), 5u);
  EXPECT_EQ(std::string(buf, 5), "_rest");
  // Just the newline is left, so no token is found before the end of the file. That answers -1,
  // while a word missing from the table answers 0.
  EXPECT_EQ(ozmObjGetKeyword(in, token, sizeof token, " \n", " \n", keys), -1);
  EXPECT_NE(ozmObjFeof(in), 0);
  // Seeking also takes the stream away from its end, so reading works again. Offset 1 is the 'y'
  // of "xyz".
  EXPECT_EQ(ozmObjSeek(in, 1, SEEK_SET), 0);
  EXPECT_EQ(ozmObjGetc(in), 'y');
  ASSERT_EQ(ozmiCloseObj(in, 0), 0);
}

TEST_F(OzmFilesTest, KeywordTokensMatchTheirAbbreviations) {
  // "LIB" has the three letters LIBRARY asks for and gives 7. "LI" is too short for LIBRARY but
  // enough for LIST and gives 9. "LX" fits neither and gives 0, and the fourth call meets the end
  // of the file.
  Write(Temp() + "/k.txt", "LIB LI LX");
  ozmiObject* in = Open("k.txt", ozmModeREAD);
  const zvKeyword keys[] = {{"LIBRARY", 3, 7}, {"LIST", 2, 9}, {nullptr, 0, 0}};
  char token[8];
  EXPECT_EQ(ozmObjGetKeyword(in, token, sizeof token, " ", " ", keys), 7);
  EXPECT_EQ(ozmObjGetKeyword(in, token, sizeof token, " ", " ", keys), 9);
  EXPECT_EQ(ozmObjGetKeyword(in, token, sizeof token, " ", " ", keys), 0);
  EXPECT_EQ(ozmObjGetKeyword(in, token, sizeof token, " ", " ", keys), -1);
  ASSERT_EQ(ozmiCloseObj(in, 0), 0);
}

TEST_F(OzmFilesTest, DescriptorsReadWriteAndSeek) {
  // ozmModeLEVEL1 asks for a descriptor instead of a stream, which the Fd calls below need.
  ozmiObject* obj = Open("d.bin", ozmModeREAD_WRITE | ozmModeCREATE | ozmModeLEVEL1);
  ASSERT_NE(obj, nullptr);
  // Starts at -1 so that the 0 checked below must have been stored by the call.
  int st = -1;
  EXPECT_NE(ozmObjGetHandle(obj, &st), nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(ozmObjFdWrite(obj, "abcdef", 6), 6);
  // Writing left the position at 6. From offset 2 the next three bytes are "cde", and the zeroed
  // fourth byte of buf ends the string.
  EXPECT_EQ(ozmObjFdSeek(obj, 2, SEEK_SET), 2);
  char buf[4] = {};
  EXPECT_EQ(ozmObjFdRead(obj, buf, 3), 3);
  EXPECT_STREQ(buf, "cde");
  // A descriptor is no stream, and the other way round.
  EXPECT_EQ(ozmObjGetStream(obj), nullptr);
  EXPECT_EQ(ozmObjPuts("x", obj), -1);
  ASSERT_EQ(ozmiCloseObj(obj, 0), 0);
}

TEST_F(OzmFilesTest, PortableBinaryFilesGoThroughTheirHandle) {
  int st = 0;
  const std::string path = Engine(Temp() + "/b.bin");
  ozmiObject* obj = ozmiNewObj(lib_, file_, "b", "bin", 0, path.c_str(), -1, &st);
  ASSERT_NE(obj->fileId, nullptr);  // a file object has its open-file record
  // The record is filled by hand instead of through ozmOpenObj. The kind has to agree with the
  // member of the handle union that is set, since the calls choose by it.
  obj->fileId->kind = ozmFileDUFS;
  obj->fileId->handle.dufs = kzDufsBFopen((Temp() + "/b.bin").c_str(), "w+");
  ASSERT_NE(obj->fileId->handle.dufs, nullptr);
  const int32_t values[2] = {7, -9};
  EXPECT_EQ(ozmObjBinWrite(obj, values, 2, 4), 2);
  // Reading goes on from the current position, which is behind the two values just written, so the
  // file is rewound first.
  kzDufsBRewind(obj->fileId->handle.dufs);
  int32_t back[2] = {};
  EXPECT_EQ(ozmObjBinRead(obj, back, 2, kzDufsLong, 1), 2);
  EXPECT_EQ(back[1], -9);
  // A descriptor call on a portable binary file is refused by its kind.
  EXPECT_EQ(ozmObjFdRead(obj, back, 4), -1);
  kzDufsBClose(obj->fileId->handle.dufs);
  // The file was closed directly, so the pointer is cleared before ozmiFreeObj takes the object
  // and its record.
  obj->fileId->handle.dufs = nullptr;
  ozmiFreeObj(obj);
}

TEST_F(OzmFilesTest, EveryOperationRefusesWhatIsNoOpenHandle) {
  int st = 0;
  // A valid object that was never opened. It fails like the other three in the loop, except for
  // the status at the end, which tells it apart.
  ozmiObject* closed = ozmiNewObj(lib_, file_, "c", nullptr, 0, "x", -1, &st);
  ozmiObject* released = ozmiNewObj(lib_, file_, "r", nullptr, 0, "x", -1, &st);
  ozmiFreeObj(released);
  int notAnObject = 0;
  for (ozmiObject* obj : {closed, released, static_cast<ozmiObject*>(nullptr),
                          reinterpret_cast<ozmiObject*>(&notAnObject)}) {
    char buf[4];
    EXPECT_EQ(ozmObjGetStream(obj), nullptr);
    EXPECT_EQ(ozmObjFeof(obj), -1);
    EXPECT_EQ(ozmObjFerror(obj), -1);
    EXPECT_EQ(ozmObjFlush(obj), -1);
    EXPECT_EQ(ozmObjPutc('a', obj), -1);
    EXPECT_EQ(ozmObjPuts("a", obj), -1);
    // Read and Write count items, so their refusal is 0 rather than -1.
    EXPECT_EQ(ozmObjRead(buf, 1, 1, obj), 0u);
    EXPECT_EQ(ozmObjWrite("a", 1, 1, obj), 0u);
    EXPECT_EQ(ozmObjSeek(obj, 0, 0), -1);
    EXPECT_EQ(ozmObjTell(obj), -1);
    // Refusal is 0 here too, not the -1 of most calls around it.
    EXPECT_EQ(ozmObjGetc(obj), 0);
    EXPECT_EQ(ozmObjUngetc('a', obj), -1);
    EXPECT_EQ(ozmObjGets(buf, 4, obj), nullptr);
    EXPECT_EQ(ozmObjGetLine(obj), nullptr);
    EXPECT_EQ(ozmObjGetKeyword(obj, buf, 4, " ", " ", nullptr), -1);
    EXPECT_EQ(ozmObjPrintf(obj, "a"), -1);
    EXPECT_EQ(ozmObjFdRead(obj, buf, 1), -1);
    EXPECT_EQ(ozmObjFdWrite(obj, "a", 1), -1);
    EXPECT_EQ(ozmObjFdSeek(obj, 0, 0), -1);
    EXPECT_EQ(ozmObjBinRead(obj, buf, 1, kzDufsByte, 0), 0);
    EXPECT_EQ(ozmObjBinWrite(obj, "a", 1, 1), 0);
    st = 0;
    EXPECT_EQ(ozmObjGetHandle(obj, &st), nullptr);
    // ozmStFAILURE means a real object with nothing open; ozmStBAD_HANDLE means the pointer is no
    // live object.
    EXPECT_EQ(st, obj == closed ? ozmStFAILURE : ozmStBAD_HANDLE);
  }
  ozmiFreeObj(closed);
}

TEST_F(OzmFilesTest, ModeTextsIgnoreCase) {
  // The values are bit sets: READ_WRITE is 1 + 2, append 6 includes the write bit 2, and EXCL 24
  // includes the create bit 8. The whole text must match, so a missing letter or a trailing space
  // gives 0, the same answer as ozmModeNONE.
  const struct {
    const char* text;
    uint32_t mode;
  } cases[] = {
      {"ozmModeNONE", 0},    {"ozmModeREAD_WRITE", 3}, {"OZMMODEREAD", 1},
      {"ozmModeWRITE", 2},   {"ozmmodeappend", 6},     {"ozmModeCREATE", 8},
      {"ozmModeRAW", 192},   {"ozmModeBINARY", 32},    {"ozmModeEXCL", 24},
      {"ozmModeLEVEL1", 64}, {"ozmModeREA", 0},        {"ozmModeREAD ", 0},
      {"", 0},               {nullptr, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ozmModeFromText(c.text), c.mode) << (c.text ? c.text : "null");
}

TEST_F(OzmFilesTest, OutOfDateWhenTheFileIsNewerOrMissing) {
  Write(Temp() + "/o.txt", "x");
  struct utimbuf times = {1000000, 1000000};
  ASSERT_EQ(::utime((Temp() + "/o.txt").c_str(), &times), 0);
  int st = 0;
  ozmiObject* obj =
      ozmiNewObj(lib_, file_, "o", "txt", 0, Engine(Temp() + "/o.txt").c_str(), -1, &st);
  ASSERT_EQ(ozmiLinkObj(obj), 0);
  ozmSetTraceSink(CollectTrace);
  ozmTraceMask = 0x400;
  // A stamp of 1 stands for one not yet read. The first check replaces it with the file's own
  // time, and equal times count as up to date.
  obj->timeStamp = 1;  // read from the file when first asked
  EXPECT_EQ(ozmiObjOutOfDate(obj), 0);
  EXPECT_EQ(obj->timeStamp, 1000000);
  EXPECT_NE(g_trace.find("\n   Obj  Modified: "), std::string::npos);
  EXPECT_NE(g_trace.find("\n   File Modified: "), std::string::npos);
  // 999990 is older than the file's 1000000, so the object is out of date. Adding 20 gives
  // 1000010, which is newer.
  obj->timeStamp -= 10;
  EXPECT_EQ(ozmiObjOutOfDate(obj), 1);
  obj->timeStamp += 20;
  EXPECT_EQ(ozmiObjOutOfDate(obj), 0);
  std::filesystem::remove(Temp() + "/o.txt");
  EXPECT_EQ(ozmiObjOutOfDate(obj), 1);
  EXPECT_EQ(ozmiObjOutOfDate(nullptr), 0);
}

TEST_F(OzmFilesTest, DirectoryIndexFollowsAddsAndRemoves) {
  int st = 0;
  ozmiObject* dir = ozmiNewObj(lib_, dir_, "d", nullptr, 0, Engine(Temp()).c_str(), -1, &st);
  ASSERT_EQ(ozmiLinkObj(dir), 0);
  ozmiObject* file = ozmiNewObj(dir, file_, "n", "sch", 0, "x", -1, &st);
  ASSERT_EQ(ozmiLinkObj(file), 0);
  // The file is already linked below dir, but linking does not index it; the look-up further down
  // still answers 0 until ozmiDirIndexAdd is called with caching on.
  EXPECT_EQ(ozmiDirIndexAdd(file), 0);  // not caching: nothing to do
  EXPECT_EQ(ozmSetDirCaching(file, 1), ozmStFAILURE);
  EXPECT_EQ(ozmSetDirCaching(nullptr, 1), ozmStNOT_OPEN);
  ASSERT_EQ(ozmSetDirCaching(dir, 1), 0);
  EXPECT_TRUE(dir->flags & ozmFlagCACHE_DIR);
  EXPECT_EQ(ozmiDirCacheHas(dir, file_, "N.SCH"), 0);
  EXPECT_EQ(ozmiDirIndexAdd(file), 0);
  EXPECT_EQ(ozmiDirCacheHas(dir, file_, "n.sch"), 1);
  EXPECT_EQ(ozmiDirIndexRemove(file), 0);
  EXPECT_EQ(ozmiDirCacheHas(dir, file_, "n.sch"), 0);
  EXPECT_EQ(ozmiDirIndexAdd(dir), 0);  // its parent does not cache
  EXPECT_EQ(ozmiDirIndexAdd(nullptr), ozmStFAILURE);
  EXPECT_EQ(ozmSetDirCaching(dir, 0), 0);
  EXPECT_FALSE(dir->flags & ozmFlagCACHE_DIR);
  // Either outcome is accepted: the record may be gone, or it may remain without a cache.
  EXPECT_EQ(dir->fileId == nullptr || dir->fileId->dirCache == nullptr, true);
}

TEST_F(OzmFilesTest, TracesGoToTheSinkInForce) {
  // Setting a sink returns the one it replaces, so a caller can put the old one back.
  EXPECT_EQ(ozmSetTraceSink(CollectTrace), nullptr);
  EXPECT_EQ(ozmTrace("%s=%d", "a", 1), 0);
  EXPECT_EQ(g_trace, "a=1");
  EXPECT_EQ(ozmSetTraceSink(nullptr), CollectTrace);
}

}  // namespace
