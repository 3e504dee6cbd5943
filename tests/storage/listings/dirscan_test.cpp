// Files of a class in a library directory and file information by path.
#include "storage/listings/dirscan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/storage_fixture.h"
#include "storage/views/startup_app.h"


namespace {

// Builds a library directory with a sch folder on disk, then checks which files a class finds
// there, how their paths are packed into a caller's buffer and what is reported about a file by
// its path. A scan hands engine paths to Collect, which appends the part after the last backslash
// to the vector behind the untyped data pointer and returns 1 to let the scan go on. The fixture
// links the sheet class under the library class and that under the database, and found names are
// sorted before they are compared.
int Collect(const char* path, void* data) {
  const std::string p = path;  // an engine path
  static_cast<std::vector<std::string>*>(data)->push_back(p.substr(p.rfind('\\') + 1));
  return 1;
}

class OzmDirScanTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    int st = 0;
    library_ = NewClass("ozmClassLIBRARY", libDb_->schema);
    library_->physType = ozmPhysTypeDIR;
    sheet_ = NewClass("SHEET", libDb_->schema);
    sheet_->physType = ozmPhysTypeFILE;
    ozmi::SetText(&sheet_->defSubdir, "sch");
    ozmi::SetText(&sheet_->defModifier, "1");
    ozmiAddClassList(&sheet_->parents, library_, &st);
    ozmiAddClassList(&library_->parents, database_, &st);
    ozmiApp.classLibrary = library_;
    // The directory sub.1 has the sheet's default modifier, so a scan that matched on names alone
    // would report it.
    std::filesystem::create_directories(Temp() + "/sch/sub.1");
    for (const char* f : {"a.1", "b.1", "c.2"}) Write(Temp() + "/sch/" + f, "x");
    dir_obj_ = Child(lib_, library_, "lib");
    ozmi::SetText(&dir_obj_->physPath, Engine(Temp()).c_str());
  }
  void TearDown() override {
    // ozmiApp is global and points at this fixture's library class, so it is cleared before the
    // base fixture tears down.
    ozmiApp = {};
    StorageTest::TearDown();
  }
  std::vector<std::string> Scanned(const char* name, const char* modifier) {
    std::vector<std::string> found;
    EXPECT_EQ(ozmDirScanClassFiles(dir_obj_, sheet_, name, modifier, -1, Collect, &found), 0);
    std::sort(found.begin(), found.end());
    return found;
  }

  ClassTable* library_ = nullptr;
  ClassTable* sheet_ = nullptr;
  ozmiObject* dir_obj_ = nullptr;
};

TEST_F(OzmDirScanTest, ScansTheFilesOfTheClassSubdirectory) {
  std::vector<std::string> all;
  EXPECT_EQ(ozmDirScanFiles(dir_obj_, sheet_, Collect, &all), 0);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"a.1", "b.1", "c.2"}));  // files only
  // With no modifier given, the class default "1" applies, which leaves out c.2.
  EXPECT_EQ(Scanned(nullptr, nullptr), (std::vector<std::string>{"a.1", "b.1"}));  // defaults
  EXPECT_EQ(Scanned("b", "*"), (std::vector<std::string>{"b.1"}));

  std::vector<std::string> none;
  EXPECT_EQ(ozmDirScanFiles(lib_, sheet_, Collect, &none), ozmStBAD_LIBRARY_ID);
  EXPECT_EQ(ozmDirScanFiles(nullptr, sheet_, Collect, &none), ozmStBAD_LIBRARY_ID);
  EXPECT_EQ(ozmDirScanFiles(dir_obj_, file_, Collect, &none), ozmStBAD_CLASS);
  EXPECT_TRUE(none.empty());
}

TEST_F(OzmDirScanTest, CollectsWholePathsOrSaysTheyDoNotFit) {
  const std::string a = Engine(Temp() + "/sch/a.1");
  // Both paths have the same length n and each needs its ending null, and one more null closes the
  // list: 2 * (n + 1) + 1 = 2n + 3.
  std::vector<char> buffer(2 * a.size() + 3, 'x');
  EXPECT_EQ(ozmDirCollectFiles(dir_obj_, sheet_, "*", "1", -1, buffer.data(),
                               static_cast<int>(buffer.size())),
            0);
  std::vector<std::string> paths;
  // An empty string marks the end of the list, so the walk stops where a path would start with a
  // null.
  for (const char* p = buffer.data(); *p != '\0'; p += std::strlen(p) + 1) paths.emplace_back(p);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{a, Engine(Temp() + "/sch/b.1")}));
  // One byte short: the first path stays whole, the list still ends.
  EXPECT_EQ(ozmDirCollectFiles(dir_obj_, sheet_, "*", "1", -1, buffer.data(),
                               static_cast<int>(buffer.size()) - 1),
            ozmStFAILURE);
  EXPECT_EQ(std::strlen(buffer.data()), a.size());
  // The second path would start here; the null shows it was left out whole, not cut.
  EXPECT_EQ(buffer[a.size() + 1], '\0');
  EXPECT_EQ(ozmDirCollectFiles(dir_obj_, sheet_, "*", "1", -1, buffer.data(), 0), ozmStFAILURE);
}

TEST_F(OzmDirScanTest, FileInformationComesFromTheFileWithoutAnObject) {
  const ozmObjInfo* info = ozmFileInfoByPath(Engine(Temp() + "/sch/a.1").c_str());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->exists, 1);
  EXPECT_STREQ(info->name, "a");
  EXPECT_STREQ(info->modifier, "1");
  EXPECT_STREQ(info->physPath, Engine(Temp() + "/sch/a.1").c_str());
  EXPECT_EQ(info->physType, ozmPhysTypeFILE);
  EXPECT_EQ(info->objType, ozmTypePRIMITIVE);
  EXPECT_EQ(info->timeStamp, ozmFileInfoByPath(Engine(Temp() + "/sch/a.1").c_str())->timeStamp);
  EXPECT_NE(info->timeStamp, 0);
  // A missing file, a directory, an overlong path and an empty one all give a record with exists 0
  // and an empty name, not a null pointer.
  for (const std::string& missing :
       {Engine(Temp() + "/sch/none.1"), Engine(Temp() + "/sch"), std::string(300, 'a'), std::string()}) {
    info = ozmFileInfoByPath(missing.c_str());
    EXPECT_EQ(info->exists, 0) << missing;
    EXPECT_STREQ(info->name, "") << missing;
  }
  EXPECT_EQ(ozmFileInfoByPath(nullptr)->exists, 0);
}

}  // namespace
