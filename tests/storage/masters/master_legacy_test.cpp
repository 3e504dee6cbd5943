// Masters of version 5.1.0: fixed-size records read through the binary
// reader, old class flags converted, damaged images refused whole.
#include <gtest/gtest.h>

#include <string>

#include "storage/core/properties.h"
#include "storage/master_file_fixture.h"

namespace {

// Builds an image of fixed-size records.
class Image {
 public:
  Image& Record(size_t size, std::initializer_list<std::pair<size_t, std::string>> fields) {
    std::string r(size, '\0');
    for (const auto& [offset, bytes] : fields) r.replace(offset, bytes.size(), bytes);
    data_ += r;
    return *this;
  }
  Image& Word(int32_t v) {
    for (int i = 0; i < 4; ++i) data_ += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return *this;
  }
  static std::string W(int32_t v) { return Image().Word(v).data_; }
  const std::string& data() const { return data_; }

 private:
  std::string data_;
};

std::string LegacyImage() {
  Image i;
  i.Record(275, {{0, std::string("5.1.0", 6)}, {16, "OLD"}});
  i.Word(1).Record(576, {{0, "SYM"}, {64, "value"}});
  i.Word(2);
  // DIR: old flags PARENT (0x1), 0x2 and 0x800; a skipped record, a property, a view.
  i.Record(267, {{0, "DIR"}, {256, Image::W(0x803)}, {260, Image::W(1)}, {264, std::string("\x01\x00\x00", 3)}});
  i.Record(255, {{0, "Directory"}}).Record(255, {}).Record(255, {}).Record(255, {});
  i.Word(1).Record(263, {});
  i.Word(1).Record(767, {{0, "P"}, {64, "1"}});
  i.Word(1).Record(259, {{0, "v"}, {256, std::string("\x05\x00\x00", 3)}});
  // F: no old flags, a file class (rule ABSOLUTE).
  i.Record(267, {{0, "F"}, {260, Image::W(2)}, {264, std::string("\x02\x00\x00", 3)}});
  i.Record(255, {}).Record(255, {{0, "sub"}}).Record(255, {}).Record(255, {});
  i.Word(0).Word(0).Word(0);
  // Lists of DIR: no parents, child F, its view (ini F, view class DIR, list F).
  i.Word(0).Word(1).Record(20, {{0, Image::W(1)}});
  i.Word(1).Word(0).Word(1).Record(20, {{0, Image::W(1)}});
  // Lists of F: parent DIR and an index outside the master; no children.
  i.Word(2).Record(20, {{0, Image::W(0)}}).Record(20, {{0, Image::W(9)}}).Word(0);
  i.Word(1).Record(267, {{0, "dropped"}}).Word(0);                       // storage managers
  i.Word(1).Record(259, {{0, "S1"}}).Word(2).Record(20, {}).Record(20, {{0, Image::W(1)}}).Word(0);
  i.Word(1).Record(267, {{0, "Lib"}}).Word(0).Word(0).Word(1).Record(767, {{0, "OWNER"}, {64, "x"}});
  i.Word(0);                                                              // master properties
  return i.data();
}

}  // namespace

TEST_F(MasterFileTest, LegacyImageIsReadWithTheWarning) {
  EXPECT_EQ(ozmiLegacyFlags(0x1FFF, nullptr), 0x200u | 0x2 | 0x4 | 0x10000000 | 0x10000 |
                                                   0x1000000 | 0x2000000 | 0x80000 | 0x4000000 |
                                                   0x40000 | 0x400 | 0x100000);
  const std::string path = Write("old.bdb", LegacyImage());
  int status = -1;
  testing::internal::CaptureStdout();
  MasterTable* m = ozmiReadBinaryMaster(path.c_str(), 1, "1", 4, &status);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(status, ozmStFAILURE);  // as after every legacy read
  EXPECT_EQ(out.rfind("\nWarning: The binary database file \"" + path + "\" contains "
                      "\n       a version 5.1.0 database which, although it can"
                      "\n       be read by this version (5.2.0) of the database", 0),
            0u);
  EXPECT_STREQ(m->name, "OLD");
  EXPECT_STREQ(m->version, "5.1.0");
  EXPECT_EQ(m->appData, 4);
  EXPECT_STREQ(ozmiSymbolValue(m, "SYM"), "value");

  ClassTable* dir = ozmiFindMasterClass(m, "DIR");
  ClassTable* f = ozmiFindMasterClass(m, "F");
  ASSERT_NE(dir, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dir->flags, 0x200u | 0x400u);
  EXPECT_EQ(dir->relPath, ozmRelPathPARENT);
  EXPECT_EQ(dir->physType, ozmPhysTypeDIR);
  EXPECT_EQ(dir->objType, ozmTypeCOMPOSITE);
  EXPECT_STREQ(dir->label, "Directory");
  EXPECT_EQ(dir->defSubdir, nullptr);  // an empty field leaves the text
  EXPECT_STREQ(ozmiPropFind(dir->props, "P")->value, "1");
  EXPECT_EQ(f->relPath, ozmRelPathABSOLUTE);
  EXPECT_STREQ(f->defSubdir, "sub");
  EXPECT_TRUE(ozmiClassListHas(dir->children, f));
  EXPECT_TRUE(ozmiClassListHas(f->parents, dir));
  EXPECT_EQ(f->parents->next, nullptr);  // the index outside the master is ignored
  ASSERT_NE(dir->views, nullptr);
  EXPECT_EQ(dir->views->flags, 5u);
  EXPECT_EQ(dir->views->iniClass, f);
  EXPECT_EQ(dir->views->viewClass, dir);
  EXPECT_TRUE(ozmiClassListHas(dir->views->classes, f));

  EXPECT_EQ(m->firstStorMgr, nullptr);  // read and dropped
  SchemaTable* s1 = ozmiFindSchema(m, "S1");
  ASSERT_NE(s1, nullptr);
  EXPECT_TRUE(ozmiClassListHas(s1->classes, dir));
  EXPECT_TRUE(ozmiClassListHas(s1->classes, f));
  DatabaseTable* lib = ozmiFindDatabase(m, "Lib");
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->schema, s1);
  EXPECT_STREQ(ozmiPropFind(lib->props, "OWNER")->value, "x");
}

TEST_F(MasterFileTest, LegacyDamagedImagesChangeNothing) {
  const std::string whole = LegacyImage();
  int status = -1;
  for (size_t cut = 0; cut < whole.size(); cut += 37) {
    const std::string path = Write("t.bdb", whole.substr(0, cut));
    testing::internal::CaptureStdout();
    MasterTable* m = ozmiReadBinaryMaster(path.c_str(), 1, "1", 0, &status);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(m, nullptr) << cut;
    EXPECT_NE(out.find("which is not compatible"), std::string::npos) << cut;
    ASSERT_EQ(ozmiGlobals.firstMaster, nullptr) << cut;
  }
  // A count far beyond the image.
  std::string huge = whole.substr(0, 275) + std::string("\xFF\xFF\xFF\x7F", 4);
  EXPECT_EQ(ozmiReadLegacyMaster(Write("h.bdb", huge).c_str(), 1, "1", 0), nullptr);
  // A class record without a terminator: its name is the whole field.
  std::string unterminated = whole;
  const size_t dirRecord = 275 + 4 + 576 + 4;
  unterminated.replace(dirRecord, 256, std::string(256, 'A'));
  testing::internal::CaptureStdout();
  MasterTable* m = ozmiReadLegacyMaster(Write("u.bdb", unterminated).c_str(), 1, "1", 0);
  testing::internal::GetCapturedStdout();
  ASSERT_NE(m, nullptr);
  EXPECT_NE(ozmiFindMasterClass(m, std::string(256, 'A').c_str()), nullptr);
  EXPECT_EQ(ozmiFindMasterClass(m, "DIR"), nullptr);
  FreeMasters();
  // Another version in the header.
  std::string other = whole;
  other[4] = '1';
  EXPECT_EQ(ozmiReadLegacyMaster(Write("o.bdb", other).c_str(), 1, "1", 0), nullptr);
}
