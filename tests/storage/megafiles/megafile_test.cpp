// Megafiles: index records, member look-up with and without the in-memory
// index, copying to the member's end, extraction and damaged inputs.
#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/zvpath.h"
#include "storage/core/globals.h"
#include "storage/megafiles/megafile.h"
#include "storage/objects/object_copy.h"
#include "storage/objects/object_ref.h"
#include "storage/storage_fixture.h"
#include "support/file_text.h"

namespace {

// One index record: the text padded with blanks to the record width.
std::string Rec(const std::string& text) {
  std::string r = text;
  r.resize(OZM_MEGA_RECORD, ' ');
  return r;
}

using test_support::ReadFile;

class MegafileTest : public StorageTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    ozmiDirCaching = GetParam();
    int st = 0;
    mega_ = NewClass("SYMLIB", libDb_->schema);
    mega_->flags |= ozmFlagMEGAFILE;
    mega_->physType = ozmPhysTypeFILE;
    mega_->relPath = ozmRelPathPARENT;
    ozmi::SetText(&mega_->defName, "symbols");
    sym_ = NewClass("SYMBOL", libDb_->schema);
    sym_->physType = ozmPhysTypeFILE;
    ozmiAddClassList(&mega_->children, sym_, &st);
    ozmiAddClassList(&mega_->parents, database_, &st);
    ozmiAddClassList(&sym_->parents, database_, &st);
    lib_->database = libDb_;
    lib_->state = ozmStateOPEN;
    lib_->openMode = ozmModeREAD;
    ozmi::SetText(&lib_->physPath, Engine(Temp()).c_str());
    ozmiResetCopyCounters();
  }
  void TearDown() override {
    ozmiDirCaching = 1;
    StorageTest::TearDown();
  }

  // The library "symbols.lib" and its index "symbols.tbl".
  void Library(const std::string& data, const std::string& index) {
    Write(Temp() + "/symbols.lib", data);
    Write(Temp() + "/symbols.tbl", index);
  }

  // The file names of every member the patterns match, in index order.
  std::vector<std::string> Names(const char* name, const char* mod) {
    std::vector<std::string> out;
    ozmForEachMember(lib_, sym_, name, mod, 0,
                     [](const char* member, void* arg) {
                       static_cast<std::vector<std::string>*>(arg)->push_back(member);
                       return 1;
                     },
                     &out);
    return out;
  }

  ClassTable* mega_ = nullptr;
  ClassTable* sym_ = nullptr;
};

// A library of three members: "one" ends at a Ctrl-Z, "ABC.SYM" at offset
// 40 has none and runs to the end of the file.
const std::string kMegaData = std::string("one-data\x1Atrailing") + std::string(23, '.') + "abc-data";

TEST_P(MegafileTest, FindsMembersCaseBlindAtTheirOffsets) {
  // 95 bytes: three records and a partial one that is ignored.
  Library(kMegaData, Rec("one.sym 0") + Rec("ABC.SYM   40") + Rec("two.pin 9") + "junk\0");
  char name[OZM_MEGA_NAME_SIZE] = "";
  char path[ZV_PATH_MAX] = "";
  EXPECT_EQ(ozmiNextMember(lib_, sym_, "abc", "sym", 0, name, path, 1), 40);
  EXPECT_STREQ(name, "abc.sym");
  EXPECT_EQ(std::string(path), Engine(Temp()) + "\\symbols.lib");
  EXPECT_EQ(ozmiNextMember(lib_, sym_, "Abc", "SYM", 0, name, nullptr, 1), 40);
  EXPECT_EQ(ozmiNextMember(lib_, sym_, "two", "pin", 0, name, nullptr, 1), 9);
  EXPECT_EQ(ozmiNextMember(lib_, sym_, "missing", "sym", 0, name, nullptr, 1), -1);
  // The search goes on after the member last found.
  EXPECT_EQ(ozmiNextMember(lib_, sym_, "*", "sym", 0, name, nullptr, 1), 0);
  EXPECT_EQ(ozmiNextMember(lib_, sym_, "*", "sym", 0, name, nullptr, 0), 40);
  EXPECT_EQ(ozmiNextMember(lib_, sym_, "*", "sym", 0, name, nullptr, 0), -1);
  EXPECT_EQ(Names("*", "*"), (std::vector<std::string>{"one.sym", "abc.sym", "two.pin"}));
  // Occurrence-attribute files are never members, in any case.
  Library(kMegaData, Rec("one.OAT 0"));
  EXPECT_EQ(ozmiNextMember(lib_, sym_, "one", "OAT", 0, name, nullptr, 1), -1);
}

TEST_P(MegafileTest, ExtractsEachMemberToItsEnd) {
  Library(kMegaData, Rec("one.sym 0") + Rec("ABC.SYM 40"));
  const std::string out = Temp() + "/out";
  std::filesystem::create_directory(out);
  EXPECT_EQ(ozmExtractMembers(lib_, sym_, "*", "sym", 0, Engine(out).c_str()), 0);
  EXPECT_EQ(ReadFile(out + "/one.sym"), "one-data");
  EXPECT_EQ(ReadFile(out + "/abc.sym"), "abc-data");
  EXPECT_EQ(ozmiCopies.errors, 0);

  int st = 0;
  ozmiObject* member = ozmiNewObj(lib_, sym_, "abc", "sym", 0,
                                  (Engine(Temp()) + "\\symbols.lib").c_str(), 40, &st);
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(ozmiExtractMember(member, Engine(out + "/single").c_str()), 0);
  EXPECT_EQ(ReadFile(out + "/single"), "abc-data");
  EXPECT_EQ(ozmiExtractMember(member, member->physPath), ozmStSAME_OBJECT);
  EXPECT_EQ(ozmiExtractMember(member, Engine(Temp() + "/no/such/dir/x").c_str()), ozmStFAILURE);
  ozmiFreeObj(member);
}

TEST_P(MegafileTest, CopyingMembersExtractsThem) {
  Library(kMegaData, Rec("one.sym 0") + Rec("ABC.SYM 40"));
  const std::string libPath = Engine(Temp()) + "\\symbols.lib";
  const std::string out = Temp() + "/out";
  std::filesystem::create_directory(out);
  sym_->relPath = ozmRelPathPARENT;
  dir_->objType = ozmTypeCOMPOSITE;
  ozmiObject* dest = Child(lib_, dir_, "out");
  ozmi::SetText(&dest->physPath, Engine(out).c_str());
  int st = 0;
  ozmiObject* member = ozmiNewObj(lib_, sym_, "abc", "sym", 0, libPath.c_str(), 40, &st);
  ASSERT_NE(member, nullptr);
  member->physType = ozmPhysTypeMEGA;
  EXPECT_EQ(ozmiCopyObj(member, dest, nullptr, nullptr, nullptr, 0, &st), nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(ReadFile(out + "/abc.sym"), "abc-data");

  // A wild reference copies every match into a composite destination.
  std::filesystem::remove(out + "/abc.sym");
  ozmiObject* wild = ozmiNewObj(lib_, sym_, "*", "sym", -1, libPath.c_str(), 0, &st);
  wild->physType = ozmPhysTypeMEGA;
  EXPECT_EQ(ozmiCopyRef(wild, dest, 0), 0);
  EXPECT_EQ(ReadFile(out + "/one.sym"), "one-data");
  EXPECT_EQ(ReadFile(out + "/abc.sym"), "abc-data");
  EXPECT_EQ(ozmiCopies.errors, 0);

  // Extracting onto the library itself is refused before the library is
  // opened for writing, so it stays whole.
  EXPECT_EQ(ozmiExtractMatchingTo(member, libPath.c_str(), 0, 0), 0);
  EXPECT_EQ(ozmiCopies.errors, 1);
  EXPECT_EQ(ReadFile(Temp() + "/symbols.lib"), kMegaData);
  ozmiFreeObj(wild);
  ozmiFreeObj(member);
}

// Member names come from the index file: one that leads out of the target
// folder, or onto the library or index file, is refused with a message and
// the others are still extracted; the library stays whole.
TEST_P(MegafileTest, ExtractionStaysInsideTheTargetFolder) {
  const std::string index = Rec("symbols.lib 40") + Rec("SYMBOLS.TBL 40") + Rec("..\\escape.sym 0") +
                            Rec("ok.sym 40") + Rec("..\\symbols.lib 40") + Rec("sub\\..\\..\\up.sym 0");
  Library(kMegaData, index);
  const std::string out = Temp() + "/out";
  std::filesystem::create_directory(out);
  std::string traced;
  static std::string* sink = nullptr;
  sink = &traced;
  const ozmTraceSinkFn saved = ozmSetTraceSink([](const char* text) { *sink += text; });
  // "*" matches every name, separators included.
  EXPECT_EQ(ozmExtractMembers(lib_, sym_, "*", "*", 0, Engine(out).c_str()), 0);
  EXPECT_EQ(ReadFile(out + "/ok.sym"), "abc-data");
  EXPECT_EQ(ReadFile(out + "/symbols.lib"), "abc-data");  // a member of that name, inside
  EXPECT_EQ(ReadFile(Temp() + "/symbols.lib"), kMegaData);
  EXPECT_FALSE(std::filesystem::exists(Temp() + "/escape.sym"));
  EXPECT_FALSE(std::filesystem::exists(Temp() + "/up.sym"));
  EXPECT_EQ(ozmiCopies.errors, 3);
  EXPECT_NE(traced.find("member name \"..\\escape.sym\" leads outside"), std::string::npos) << traced;

  // A target folder that is the library's own, spelled another way: the
  // library and index files themselves are not written.
  ozmiResetCopyCounters();
  traced.clear();
  EXPECT_EQ(ozmExtractMembers(lib_, sym_, "symbols", "*", 0, (Engine(Temp()) + "\\.").c_str()), 0);
  EXPECT_EQ(ReadFile(Temp() + "/symbols.lib"), kMegaData);
  EXPECT_EQ(ReadFile(Temp() + "/symbols.tbl"), index);
  EXPECT_EQ(ozmiCopies.errors, 2);
  EXPECT_NE(traced.find("is the library's own file"), std::string::npos) << traced;

  // A composite destination takes the same way.
  ozmiResetCopyCounters();
  int st = 0;
  ozmiObject* wild = ozmiNewObj(lib_, sym_, "*", "*", -1,
                                (Engine(Temp()) + "\\symbols.lib").c_str(), 0, &st);
  ASSERT_NE(wild, nullptr);
  EXPECT_EQ(ozmiExtractMatchingTo(wild, Engine(out).c_str(), 1, 1), 0);
  EXPECT_EQ(ReadFile(Temp() + "/symbols.lib"), kMegaData);
  EXPECT_FALSE(std::filesystem::exists(Temp() + "/escape.sym"));
  EXPECT_EQ(ozmiCopies.errors, 3);
  ozmiFreeObj(wild);
  ozmSetTraceSink(saved);
}

TEST_P(MegafileTest, DamagedIndexRecordsAreBounded) {
  // A name as wide as the record, zero padding, a negative and a missing
  // offset: none reads past its record, the negative offset answers -1.
  const std::string wide(OZM_MEGA_RECORD, 'w');
  std::string zeros = "zero.sym 5";
  zeros.resize(OZM_MEGA_RECORD, '\0');
  Library(kMegaData, wide + zeros + Rec("neg.sym -7") + Rec("nooff.sym") + Rec("") + Rec("last.sym 3"));
  char name[OZM_MEGA_NAME_SIZE];
  EXPECT_EQ(ozmiNextMember(lib_, sym_, wide.c_str(), nullptr, 0, name, nullptr, 1), -1);
  EXPECT_EQ(std::string(name), wide);
  EXPECT_EQ(ozmiNextMember(lib_, sym_, "zero", "sym", 0, name, nullptr, 1), 5);
  EXPECT_EQ(ozmiNextMember(lib_, sym_, "neg", "sym", 0, name, nullptr, 1), -1);
  EXPECT_EQ(ozmiNextMember(lib_, sym_, "nooff", "sym", 0, name, nullptr, 1), -1);
  EXPECT_EQ(ozmiNextMember(lib_, sym_, "last", "sym", 0, name, nullptr, 1), 3);
}

TEST_P(MegafileTest, MissingMegafileClassOrIndexFindsNothing) {
  char name[OZM_MEGA_NAME_SIZE];
  EXPECT_EQ(ozmiNextMember(lib_, sym_, "*", "*", 0, name, nullptr, 1), -1);  // no files
  int st = 0;
  EXPECT_EQ(ozmiOpenIndex(lib_, file_, 0, &st), nullptr);
  EXPECT_EQ(st, ozmStNO_OBJECT);
  EXPECT_EQ(ozmiOpenLibrary(file_, &st, lib_, 0), nullptr);
  EXPECT_EQ(st, ozmStNO_OBJECT);
}

INSTANTIATE_TEST_SUITE_P(Caching, MegafileTest, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param ? "Cached" : "Uncached"; });

TEST(MegafileCopy, StopsAtCtrlZAndReportsShortWrites) {
  const std::string big = std::string(3000, 'x') + "\x1A" + "after";
  FILE* in = fmemopen(const_cast<char*>(big.data()), big.size(), "rb");
  char out[4096];
  FILE* dest = fmemopen(out, sizeof out, "wb");
  EXPECT_EQ(ozmiCopyMember(in, dest), 0);
  EXPECT_EQ(ftell(dest), 3000);
  fclose(dest);
  rewind(in);
  FILE* readOnly = fmemopen(out, sizeof out, "rb");
  EXPECT_EQ(ozmiCopyMember(in, readOnly), ozmStNO_COPY);
  fclose(readOnly);
  fclose(in);
}

TEST(MegafileMemberPath, JoinsOnlyNamesThatStayInside) {
  const struct {
    const char* name;
    const char* path;  // null: refused
  } cases[] = {
      {"abc.sym", "\\t\\abc.sym"},
      {"sub\\abc.sym", "\\t\\sub\\abc.sym"},
      {"..abc", "\\t\\..abc"},
      {"a..\\b", "\\t\\a..\\b"},
      {"..", nullptr},
      {"..\\abc.sym", nullptr},
      {"../abc.sym", nullptr},
      {"sub\\..\\..\\abc.sym", nullptr},
      {"sub/..", nullptr},
      {"\\abc.sym", nullptr},
      {"/abc.sym", nullptr},
      {"c:abc.sym", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    std::string path = "unchanged";
    EXPECT_EQ(ozmiMemberPath("\\t", c.name, &path), c.path != nullptr) << c.name;
    EXPECT_EQ(path, c.path != nullptr ? c.path : "unchanged") << c.name;
  }
  EXPECT_FALSE(ozmiMemberPath(nullptr, "abc.sym", nullptr));
}

TEST(MegafileRecord, ParsesNameAndOffset) {
  const struct {
    std::string bytes;
    int named;
    const char* name;
    int32_t offset;
  } cases[] = {
      {Rec("ABC.SYM 40"), 1, "abc.sym", 40},
      {Rec("  x\t\t123"), 1, "x", 123},
      {Rec("x +7"), 1, "x", 7},
      {Rec("x -1"), 1, "x", -1},
      {Rec("x 99999999999"), 1, "x", -1},
      {Rec("x abc"), 1, "x", -1},
      {Rec(""), 0, "", -1},
      {std::string(OZM_MEGA_RECORD, '\0'), 0, "", -1},
  };
  for (const auto& c : cases) {
    ozmiMegaRecord r;
    EXPECT_EQ(ozmiParseMegaRecord(c.bytes.data(), &r), c.named) << c.bytes;
    EXPECT_STREQ(r.name, c.name);
    EXPECT_EQ(r.offset, c.offset) << c.bytes;
  }
}

}  // namespace
