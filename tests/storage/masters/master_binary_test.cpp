// The binary master definition file: writing a master and reading it back,
// the accepted versions, LOCKMODE, field sizes taken from the header, and
// damaged or foreign files that must change nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "storage/master_file_fixture.h"
#include "os/os.h"
#include "runtime/kzstr.h"
#include "storage/core/properties.h"

namespace {

// Builds a portable binary file with the field sizes a layout byte announces.
class Bytes {
 public:
  // The default 0x84 means little-endian, 4-byte ints and 4-byte longs. The layout has to be fixed
  // before the first field, because Int, Long and Word all size or order their bytes by it.
  explicit Bytes(unsigned layout = 0x84) : layout_(layout) {
    data_ += '\x01';
    data_ += static_cast<char>(layout);
  }
  // The length takes a single byte, so test strings must stay within 255 characters; a longer one
  // would get a wrong length. An empty string is just one zero byte.
  Bytes& Str(const std::string& s) {
    data_ += static_cast<char>(s.size());
    data_ += s;
    return *this;
  }
  Bytes& Int(int64_t v) { return Word(v, layout_ & 0x02 ? 8 : 4); }
  Bytes& Long(int64_t v) {
    static const int kSizes[] = {2, 4, 8, 16};
    // Bits 2 and 3 of the layout pick the size. For 0x84 the index is (0x84 >> 2) & 3 = 1, a
    // 4-byte long, and for 0x8C it is 3, a 16-byte long.
    return Word(v, kSizes[(layout_ >> 2) & 3]);
  }
  const std::string& data() const { return data_; }

 private:
  Bytes& Word(int64_t v, int size) {
    std::string w;
    // Bytes are produced lowest first. Beyond the eighth they are filled with the sign, because
    // shifting a 64-bit value by 64 or more is undefined: -1 as a 16-byte long becomes sixteen
    // 0xFF bytes. A value wider than the field loses its high bytes silently.
    for (int i = 0; i < size; ++i) w += static_cast<char>(i < 8 ? (v >> (8 * i)) & 0xFF : v < 0 ? 0xFF : 0);
    // Bit 0 asks for the highest byte first, so 5 in four bytes turns from 05 00 00 00 into 00 00
    // 00 05.
    if (layout_ & 0x01) w = std::string(w.rbegin(), w.rend());
    data_ += w;
    return *this;
  }
  unsigned layout_;
  std::string data_;
};

// A file with one class "C" (one relationship "r" listing C), one schema and
// one database "D", in the given layout and version.
Bytes SmallFile(unsigned layout, const std::string& version, int wqver) {
  // Fields carry no tags, so their order is the format: one field too many or too few shifts
  // everything after it. The values need longs of at least 4 bytes, since a 2-byte long would cut
  // 0x80000 to 0.
  Bytes b(layout);
  b.Str(version).Int(wqver).Str("M").Long(5).Str("user").Str("host").Long(0);
  b.Int(1).Str("m.mdb").Str("5.2.0").Int(1).Long(0);                  // one file
  b.Int(1).Str("C").Long(0x400).Int(8).Int(2).Int(2);                // class header
  // The name length of -1 tests that the sign survives both 4-byte and 8-byte ints.
  b.Str("label").Str("sub").Str("name").Str("mod").Int(-1);
  b.Int(1).Str("r").Int(4).Int(64);                                  // relationship
  b.Int(1).Str("P").Str("v");                                        // properties
  b.Int(0).Int(0).Int(0);                                            // parents, children, views
  // This count may not exceed the number of relationships in the class header above, which is 1.
  // Without it, the list with its own count follows directly.
  if (version != "5.1dm") b.Int(1);                                  // relationship lists
  b.Int(1).Str("C").Long(0).Long(0x80000).Int(0).Str("");
  b.Int(1).Str("SM").Int(1).Long(0).Long(0x1010).Int(2).Int(0);      // storage manager
  // The schema and the database refer to the class, the storage manager and each other by name,
  // and each name belongs to a record earlier in the file.
  b.Int(1).Str("S").Long(0).Int(1).Str("C").Long(0).Long(7).Int(0).Str("SM").Int(0);
  b.Int(1).Str("D").Long(4).Int(2).Int(17).Str("S").Str("SM").Int(0);
  b.Int(0);                                                          // master properties
  return b;
}

}  // namespace

TEST_F(MasterFileTest, BinaryRoundTripGivesTheSameMaster) {
  int status = -1;
  MasterTable* m = ReadAscii(Write("full.mdb", kFullMaster), &status);
  ASSERT_NE(m, nullptr);
  // What only a binary file or a program sets: schema storage managers,
  // master flags and properties, storage-manager flags.
  ClassList* entry = ozmiFindSchema(m, "LibSchema")->classes;
  entry->storMgr = ozmiFindStorMgr(m, "CALV");
  entry->policy = 0x80000 | 0x4040;
  entry->versionDepth = 4;
  m->flags = 2;
  ozmiPropSet(&m->props, "SITE", "here", 0);
  // A null value is stored as a string of length zero and comes back as null, so this property has
  // to survive the round trip as well.
  ozmiPropSet(&m->props, "EMPTY", nullptr, 0);
  ozmiFindStorMgr(m, "NOSM")->flags = 9;
  ozmiFindDatabase(m, "Lib")->storMgr = ozmiFindStorMgr(m, "CALV");
  // The summary has to be taken now, because m and entry no longer point to anything valid after
  // FreeMasters.
  const std::string before = Summary(m);

  const std::string path = Temp() + "/full.bdb";
  ASSERT_EQ(ozmiWriteBinaryMaster(m, path.c_str()), 0);
  FreeMasters();
  testing::internal::CaptureStdout();
  MasterTable* back = ozmiReadBinaryMaster(path.c_str(), 7, "1.0", 3, &status);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Summary(back), before);
  EXPECT_EQ(back->appData, 3);
  ASSERT_NE(back->files, nullptr);
  // The file list names the text the master came from, not the binary file just read, so the
  // origin of the definitions is carried along.
  EXPECT_STREQ(back->files->path, (Temp() + "/full.mdb").c_str());
  EXPECT_EQ(back->firstSymbol, nullptr);  // symbols are not carried
  EXPECT_EQ(ozmiFindMasterClass(back, "DIRECTORY")->lockTest, 1);  // nor lock tests

  // Read again into the same master: found, nothing changes.
  EXPECT_EQ(ozmiReadBinaryMaster(path.c_str(), 7, "1.0", 3, &status), back);
  EXPECT_EQ(status, ozmStALREADY_EXISTS);
  EXPECT_EQ(Summary(back), before);
}

// One logical file is encoded in five ways and has to give the same values each time, so the
// reader must not rely on the int and long sizes or the byte order of its own machine.
TEST_F(MasterFileTest, BinaryReaderTakesFieldSizesFromTheHeader) {
  // 4-byte little-endian, reversed, 8-byte ints, 8- and 2-byte longs.
  for (unsigned layout : {0x84u, 0x85u, 0x86u, 0x8Cu, 0x8Fu}) {
    SCOPED_TRACE(layout);
    const std::string path = Write("l.bdb", SmallFile(layout, "5.2.0", 0).data());
    int status = -1;
    testing::internal::CaptureStdout();
    MasterTable* m = ozmiReadBinaryMaster(path.c_str(), 1, "1", 0, &status);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->flags, 5u);
    ClassTable* c = ozmiFindMasterClass(m, "C");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->flags, 0x400u);
    EXPECT_EQ(c->relPath, 8);
    // In the layouts with 8-byte ints this arrives as eight 0xFF bytes and still has to become -1
    // in the narrower field.
    EXPECT_EQ(c->maxNameLen, -1);
    EXPECT_STREQ(c->label, "label");
    Relation* r = ozmiFindRelation(c, "r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->cardinality, 64);
    EXPECT_TRUE(ozmiClassListHas(r->classes, c));
    DatabaseTable* d = ozmiFindDatabase(m, "D");
    EXPECT_EQ(d->sortMode, 17);
    EXPECT_EQ(d->lockMode, 2);
    EXPECT_STREQ(d->schema->name, "S");
    EXPECT_EQ(ozmiFindSchema(m, "S")->classes->storMgr, ozmiFindStorMgr(m, "SM"));
    // Every pass uses master M again, so a master left over would make the next read answer from
    // memory instead of from the new layout.
    FreeMasters();
  }
}

TEST_F(MasterFileTest, BinaryVersionsAndDevelopmentNumbers) {
  int status = -1;
  std::string out;
  // "5.1dm" has no relationship-list count.
  const std::string old = Write("old.bdb", SmallFile(0x84, "5.1dm", 0).data());
  EXPECT_NE(ozmiReadBinaryMaster(old.c_str(), 1, "1", 0, &status), nullptr);
  FreeMasters();

  // "5.2" with a development number is read, with a note above trace 1.
  const std::string dev = Write("dev.bdb", SmallFile(0x84, "5.2", 3).data());
  ozmTraceMask = 2;
  testing::internal::CaptureStdout();
  EXPECT_NE(ozmiReadBinaryMaster(dev.c_str(), 1, "1", 0, &status), nullptr);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\n***NOTE: Binary file internal development version number: 3"),
            std::string::npos);
  // The mask has to be cleared before the next capture, because trace lines would come ahead of
  // the error that is expected at the very start of the output.
  ozmTraceMask = 0;
  FreeMasters();

  // "5.2.0" must carry the current number.
  const std::string bad = Write("bad.bdb", SmallFile(0x84, "5.2.0", 3).data());
  testing::internal::CaptureStdout();
  EXPECT_EQ(ozmiReadBinaryMaster(bad.c_str(), 1, "1", 0, &status), nullptr);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, ozmStFAILURE);
  // Searching backwards from position 0 can match nowhere but at the start, so this is a prefix
  // test.
  EXPECT_EQ(out.rfind("\nError: The binary database file \"" + bad + "\" contains ", 0), 0u);
  EXPECT_NE(out.find("an internal development version number: 3 which "), std::string::npos);
  EXPECT_EQ(ozmiGlobals.firstMaster, nullptr);

  // A version no binary reader knows, and a file that is no master at all.
  for (const std::string& bytes : {SmallFile(0x84, "6.0", 0).data(), std::string("plain text")}) {
    const std::string path = Write("foreign.bdb", bytes);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ozmiReadBinaryMaster(path.c_str(), 1, "1", 0, &status), nullptr);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, ozmStFAILURE);
    EXPECT_NE(out.find("which is not compatible"), std::string::npos);
    EXPECT_NE(out.find("\n       Process terminating.\n"), std::string::npos);
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(ozmiReadBinaryMaster((Temp() + "/none.bdb").c_str(), 1, "1", 0, &status), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nCould not open file: " + Temp() + "/none.bdb\n");
}

TEST_F(MasterFileTest, BinaryLockModeOverridesDatabasesReadFromBinaryFilesOnly) {
  os::SetEnv("LOCKMODE", "file");
  int status = -1;
  const std::string path = Write("l.bdb", SmallFile(0x84, "5.2.0", 0).data());
  MasterTable* m = ozmiReadBinaryMaster(path.c_str(), 1, "1", 0, &status);
  ASSERT_NE(m, nullptr);
  // The environment wins over the mode 2 stored in the file.
  EXPECT_EQ(ozmiFindDatabase(m, "D")->lockMode, ozmLockModeFILE);
  FreeMasters();

  MasterTable* a = ReadAscii(Write("a.mdb", kFullMaster), &status);
  ASSERT_NE(a, nullptr);
  // LOCKMODE is still set to file at this point, yet the database keeps the mode its text gives.
  EXPECT_EQ(ozmiFindDatabase(a, "Lib")->lockMode, ozmLockModeNONE);
  FreeMasters();

  os::SetEnv("LOCKMODE", "sometimes");  // not a mode: the file's holds
  m = ozmiReadBinaryMaster(path.c_str(), 1, "1", 0, &status);
  EXPECT_EQ(ozmiFindDatabase(m, "D")->lockMode, 2);
  // The environment belongs to the whole process, so a value left here would change the lock modes
  // in tests that run later.
  os::UnsetEnv("LOCKMODE");
}

TEST_F(MasterFileTest, BinaryFileCountZeroEndsTheFile) {
  Bytes b;
  // The last Int is the file count, and nothing comes after it. A zero has to stop the reader
  // there: if it went on to look for a class count, it would meet the end of the file and report
  // damage.
  b.Str("5.2.0").Int(0).Str("M").Long(6).Str("u").Str("h").Long(0).Int(0);
  int status = -1;
  MasterTable* m = ozmiReadBinaryMaster(Write("z.bdb", b.data()).c_str(), 1, "1", 0, &status);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->flags, 6u);
  EXPECT_EQ(m->firstClass, nullptr);
}

TEST_F(MasterFileTest, BinaryDamagedFilesChangeNothing) {
  // The cuts start at 12 bytes: 2 for the header, 6 for the length byte and the five characters of
  // 5.2.0, and 4 for the development number. Any shorter piece would lack a complete version.
  const std::string whole = SmallFile(0x84, "5.2.0", 0).data();
  int status = -1;
  // Every truncation after the development number is refused whole.
  for (size_t cut = 2 + 6 + 4; cut < whole.size(); ++cut) {
    const std::string path = Write("t.bdb", whole.substr(0, cut));
    testing::internal::CaptureStdout();
    MasterTable* m = ozmiReadBinaryMaster(path.c_str(), 1, "1", 0, &status);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(m, nullptr) << cut;
    EXPECT_EQ(status, ozmStFAILURE);
    EXPECT_EQ(out, "\nError: The binary database file \"" + path + "\" is damaged.\n") << cut;
    // Damage near the end is found after most records have been read, so nothing may remain in the
    // global list, whichever field the cut falls in.
    ASSERT_EQ(ozmiGlobals.firstMaster, nullptr) << cut;
  }

  // Counts beyond the file, a value too wide for 32 bits, and more
  // relationship lists than the class has relationships.
  Bytes huge;
  // The last number is the class count, and the file ends right after it. The reader has to refuse
  // it as damage instead of trusting the count.
  huge.Str("5.2.0").Int(0).Str("M").Long(0).Str("").Str("").Long(0).Int(1).Str("f").Str("").Int(0)
      .Long(0).Int(0x7FFFFFFF);
  Bytes wide(0x86);  // 8-byte ints
  // The file count is 2 to the power of 40. It fits the 8-byte field but not a 32-bit int, and
  // cutting it down would turn it into an innocent-looking 0, which ends a file normally.
  wide.Str("5.2.0").Int(0).Str("M").Long(0).Str("").Str("").Long(0).Int(int64_t{1} << 40);
  std::string lists = SmallFile(0x84, "5.2.0", 0).data();
  // Rel Count 1, then the first list: one entry "C".
  const std::string one = std::string("\x01\x00\x00\x00\x01\x00\x00\x00\x01", 9) + "C";
  // The pattern is built with an explicit length of 9 because it contains zero bytes, which would
  // otherwise end the string early. The letter C is appended separately because it would be taken
  // as another digit of the hex escape.
  const size_t at = lists.find(one);
  ASSERT_NE(at, std::string::npos);
  // The pattern must occur exactly once, or the patched byte might belong to some other count.
  ASSERT_EQ(at, lists.rfind(one));
  // This is the low byte of the little-endian list count, so the file now announces two lists for
  // a class with one relationship.
  lists[at] = 2;
  for (const std::string& bytes : {huge.data(), wide.data(), lists}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(ozmiReadBinaryMaster(Write("d.bdb", bytes).c_str(), 1, "1", 0, &status), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("is damaged"), std::string::npos);
    EXPECT_EQ(ozmiGlobals.firstMaster, nullptr);
  }
}

TEST_F(MasterFileTest, BinaryWriterLeavesTheTargetWhenItFails) {
  int status = -1;
  MasterTable* m = ReadAscii(Write("full.mdb", kFullMaster), &status);
  ASSERT_NE(m, nullptr);
  const std::string target = Write("keep.bdb", "old contents");
  std::string out;
  // A length is a single byte in the file, so 300 characters go past the limit of 255.
  ozmiPropSet(&m->props, "LONG", std::string(300, 'x').c_str(), 0);  // too long to store
  testing::internal::CaptureStdout();
  EXPECT_EQ(ozmiWriteBinaryMaster(m, target.c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nCould not write file: " + target + "\n");
  std::string contents;
  ASSERT_TRUE(os::ReadFile(target, contents));
  EXPECT_EQ(contents, "old contents");
  // A failed write has to clean up after itself, so no temporary file may remain beside the
  // target.
  for (const auto& entry : std::filesystem::directory_iterator(Temp()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos);

  testing::internal::CaptureStdout();
  // The master still holds the oversized property, but the path fails first, so the message is
  // about opening and not about writing.
  EXPECT_EQ(ozmiWriteBinaryMaster(m, (Temp() + "/no/such/dir.bdb").c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nCould not open file: " + Temp() + "/no/such/dir.bdb\n");
  testing::internal::CaptureStdout();
  // A null master is reported as if the file could not be opened, even though the target exists.
  EXPECT_EQ(ozmiWriteBinaryMaster(nullptr, target.c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nCould not open file: " + target + "\n");
}

TEST_F(MasterFileTest, BinaryFieldTracesAndTheDebugPause) {
  const std::string path = Temp() + "/fields.bin";
  kzDufsBID* f = kzDufsBFopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  ozmDebugMask = 1;
  testing::internal::CaptureStdout();
  ozmiBinWriteInt(f, "Count", 3);
  ozmiBinWriteString(f, "Name", "abc");
  ozmiBinWriteString(f, "Empty", nullptr);
  // Leaving out the label silences the trace but not the write: the 9 is read back further down.
  ozmiBinWriteInt(f, nullptr, 9);  // no label: no trace
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nWrite Int  : Count: 3\nWrite String: Name (3 bytes): abc"
            "\nWrite String: Empty (0 bytes): ");
  kzDufsBClose(f);

  f = kzDufsBFopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  int32_t v = 0;
  int ok = 0;
  testing::internal::CaptureStdout();
  // The reads have to follow the order of the writes, since the file holds values and no labels.
  // The label passed here serves the trace alone.
  EXPECT_EQ(ozmiBinReadInt(f, "Count", &v), 1);
  char* name = ozmiBinLoadString(f, "Name", &ok);
  char* empty = ozmiBinLoadString(f, "Empty", &ok);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nRead Int           : Count: 3\nLoad String: Name (3 bytes): abc"
            "\nLoad String: Empty (0 bytes)");
  EXPECT_STREQ(name, "abc");
  EXPECT_EQ(empty, nullptr);
  // A null string is not a failure by itself: the flag is what tells an empty string from one that
  // could not be read.
  EXPECT_EQ(ok, 1);
  qStringFree(name);
  EXPECT_EQ(ozmiBinReadInt(f, nullptr, &v), 1);
  EXPECT_EQ(v, 9);
  EXPECT_EQ(ozmiBinReadInt(f, nullptr, &v), 0);  // the end of the file
  kzDufsBClose(f);

  // The pause goes on with any other character and at the end of input.
  for (const char* typed : {"a", ""}) {
    // Adding one keeps the size above zero for the empty text, because fmemopen may refuse a
    // buffer of size zero.
    FILE* in = fmemopen(const_cast<char*>(typed), std::strlen(typed) + 1, "r");
    os::SetStandardInput(in);
    testing::internal::CaptureStdout();
    ozmiDebugPause();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " #");
    // The redirected input is taken away before the stream is closed, so nothing can read from a
    // closed stream.
    os::SetStandardInput(nullptr);
    std::fclose(in);
  }
  // Typing x ends the process with code 0, so this part runs in a child process, and the input has
  // to be redirected inside the block for the child to see it.
  EXPECT_EXIT(
      {
        FILE* in = fmemopen(const_cast<char*>("x"), 1, "r");
        os::SetStandardInput(in);
        ozmiDebugPause();
      },
      testing::ExitedWithCode(0), "");
}
