// Deleting and copying objects and files: tree walks that stay inside their
// tree, wildcard removal and copies, record copies and their refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "storage/core/properties.h"
#include "storage/objects/object_copy.h"
#include "storage/objects/object_open.h"
#include "storage/storage_fixture.h"

namespace fs = std::filesystem;

namespace {

// Prepares an open library in the temporary directory for calls that delete and copy. Tests hand
// E's engine paths to the calls and check the outcome on disk through P's plain paths. ozmiCopies
// adds up copies and errors over several calls, so SetUp clears it and a count in a test covers
// all calls since then.
class OzmCopyTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    int st = 0;
    ozmiAddClassList(&file_->parents, database_, &st);
    ozmiAddClassList(&dir_->parents, database_, &st);
    lib_->state = ozmStateOPEN;
    // Deleting requires a parent open for writing, so the library starts read-write, and one test
    // lowers it to see the refusal.
    lib_->openMode = ozmModeREAD_WRITE;
    ozmi::SetText(&lib_->physPath, Engine(Temp()).c_str());
    ozmiResetCopyCounters();
  }
  std::string E(const std::string& rel) { return Engine(Temp() + "/" + rel); }
  std::string P(const std::string& rel) { return Temp() + "/" + rel; }
  // A tree with a file, a subdirectory and a link to a directory outside it.
  void Tree(const std::string& rel) {
    fs::create_directories(P(rel + "/sub"));
    fs::create_directories(P("outside"));
    Write(P(rel + "/a.sch"), "a");
    Write(P(rel + "/sub/b.sch"), "b");
    Write(P("outside/keep.sch"), "keep");
    // Both links lead to "outside", next to the tree; its keep.sch shows whether a walk has left
    // the tree.
    fs::create_directory_symlink(P("outside"), P(rel + "/link"));
    fs::create_symlink(P("outside/keep.sch"), P(rel + "/filelink"));
  }
};

// The links go with the tree and their targets stay. A second removal finds nothing and gives
// FAILURE, as a null path does.
TEST_F(OzmCopyTest, RemovingATreeNeverFollowsALink) {
  Tree("t");
  EXPECT_EQ(ozmiRemoveTree(E("t").c_str()), 0);
  EXPECT_FALSE(fs::exists(P("t")));
  EXPECT_TRUE(fs::exists(P("outside/keep.sch")));
  EXPECT_EQ(ozmiRemoveTree(E("t").c_str()), ozmStFAILURE);
  EXPECT_EQ(ozmiRemoveTree(nullptr), ozmStFAILURE);
}

TEST_F(OzmCopyTest, CopyingATreeSkipsLinkedDirectories) {
  Tree("src");
  EXPECT_EQ(ozmiCopyDir(E("src").c_str(), E("dst").c_str(), ozmCopyCHILDREN), 0);
  EXPECT_TRUE(fs::exists(P("dst/a.sch")));
  EXPECT_TRUE(fs::exists(P("dst/sub/b.sch")));
  EXPECT_TRUE(fs::exists(P("dst/filelink")));  // a file's content is copied
  EXPECT_FALSE(fs::exists(P("dst/link")));
  // The three copies are a.sch, sub/b.sch and filelink. The linked directory counts neither as a
  // copy nor as an error.
  EXPECT_EQ(ozmiCopies.copies, 3);
  EXPECT_EQ(ozmiCopies.errors, 0);
  // Without the children switch only the files.
  EXPECT_EQ(ozmiCopyDir(E("src").c_str(), E("flat").c_str(), 0), 0);
  EXPECT_FALSE(fs::exists(P("flat/sub")));
  // The two names differ only in case and are taken as the same path, even on a file system that
  // keeps them apart.
  EXPECT_EQ(ozmiCopyDir(E("src").c_str(), E("SRC").c_str(), 0), ozmStSAME_OBJECT);
  EXPECT_EQ(ozmiCopyDir(nullptr, E("x").c_str(), 0), ozmStFAILURE);
}

TEST_F(OzmCopyTest, FilesAndWildcards) {
  for (const char* f : {"a.sch", "b.sch", "c.sym"}) Write(P(f), f);
  fs::create_directory(P("out"));
  EXPECT_EQ(ozmiCopyFile(E("a.sch").c_str(), E("A.SCH").c_str()), ozmStSAME_OBJECT);
  EXPECT_EQ(ozmiCopyFile(E("none").c_str(), E("x").c_str()), ozmStFAILURE);
  // With a pattern and an existing directory, each match keeps its name. The copy of c.sym below
  // goes to a path that does not exist yet, and that path becomes the file's new name.
  EXPECT_EQ(ozmiCopyMatching(E("*.sch").c_str(), E("out").c_str(), 2, 0), 0);
  EXPECT_TRUE(fs::exists(P("out/a.sch")));
  EXPECT_TRUE(fs::exists(P("out/b.sch")));
  EXPECT_FALSE(fs::exists(P("out/c.sym")));
  EXPECT_EQ(ozmiCopyMatching(E("c.sym").c_str(), E("out/renamed").c_str(), 2, 0), 0);
  EXPECT_TRUE(fs::exists(P("out/renamed")));

  // The counters restart so that the one error at the end covers the removals alone.
  ozmiResetCopyCounters();
  // In these calls 2 removes matching files and 1 a directory with its content; 3 is refused and
  // counted as an error.
  EXPECT_EQ(ozmiRemoveMatching(E("*.sch").c_str(), 2), 0);
  EXPECT_FALSE(fs::exists(P("a.sch")));
  EXPECT_TRUE(fs::exists(P("c.sym")));
  EXPECT_EQ(ozmiRemoveMatching(E("out").c_str(), 1), 0);
  EXPECT_FALSE(fs::exists(P("out")));
  EXPECT_EQ(ozmiRemoveMatching(E("c.sym").c_str(), 3), ozmStFAILURE);
  EXPECT_EQ(ozmiCopies.errors, 1);
}

// The parent's mode is checked before anything is removed, so after NO_ACCESS the file is intact
// and the same object can be deleted again. After success it has left the tree, and the pointer is
// not used any more.
TEST_F(OzmCopyTest, DeletingRemovesTheFileAndTheObject) {
  Write(P("d.sch"), "x");
  int st = 0;
  ozmiObject* obj = ozmiNewObj(lib_, file_, "d", "sch", 0, E("d.sch").c_str(), -1, &st);
  obj = ozmOpenObj(obj, ozmModeREAD, &st);
  ASSERT_EQ(st, 0);
  lib_->openMode = ozmModeREAD;
  EXPECT_EQ(ozmiDeleteObj(obj), ozmStNO_ACCESS);  // the parent is not open for writing
  EXPECT_EQ(ozmiCopies.errors, 1);
  EXPECT_TRUE(fs::exists(P("d.sch")));
  lib_->openMode = ozmModeREAD_WRITE;
  EXPECT_EQ(ozmiDeleteObj(obj), 0);
  EXPECT_FALSE(fs::exists(P("d.sch")));
  EXPECT_EQ(lib_->firstChild, nullptr);

  Tree("dir");
  ozmiObject* dir = ozmiNewObj(lib_, dir_, "dir", nullptr, 0, E("dir").c_str(), -1, &st);
  dir = ozmOpenObj(dir, ozmModeREAD, &st);
  ASSERT_EQ(st, 0);
  // The directory goes with everything in it, under the same rule as ozmiRemoveTree: the links are
  // removed and their targets stay.
  EXPECT_EQ(ozmiDeleteObj(dir), 0);
  EXPECT_FALSE(fs::exists(P("dir")));
  EXPECT_TRUE(fs::exists(P("outside/keep.sch")));
}

// ozmiCopyObj works in two ways. Without ozmCopyRECORD it copies the file and returns null even on
// success, so the outcome has to be read from st. With it, a new object is made under the
// destination and returned.
TEST_F(OzmCopyTest, CopyObjRefusesAndCopies) {
  int st = 0;
  ozmiObject* a = Child(lib_, file_, "a", "sch", 3);
  ozmi::SetText(&a->physPath, E("a.sch").c_str());
  Write(P("a.sch"), "content");
  ozmiObject* other = Child(root_, database_, "System");  // another database
  const struct {
    ozmiObject* obj;
    ozmiObject* dest;
    int status;
  } refusals[] = {
      {nullptr, lib_, ozmStBAD_SOURCE},
      {a, nullptr, ozmStBAD_DEST},
      {a, a, ozmStSAME_OBJECT},
      {a, other, ozmStNO_SCHEMA},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(ozmiCopyObj(r.obj, r.dest, nullptr, nullptr, nullptr, 0, &st), nullptr);
    EXPECT_EQ(st, r.status);
  }
  // A file copy under the parent's path, by the class's rule.
  file_->relPath = ozmRelPathPARENT;
  // The target is the parent's path, then this subdirectory, then the new name with the source's
  // modifier: copies/b.sch for the name "b".
  ozmi::SetText(&file_->defSubdir, "copies");
  fs::create_directory(P("copies"));
  EXPECT_EQ(ozmiCopyObj(a, lib_, nullptr, "b", nullptr, 0, &st), nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_TRUE(fs::exists(P("copies/b.sch")));

  // A record copy with its children and properties.
  ozmiObject* kid = Child(a, dir_, "kid");
  (void)kid;
  ozmiPropSet(&a->props, "P", "v", 1);
  a->flags |= ozmFlagDIRTY;
  ozmiObject* sub = Child(lib_, dir_, "sub");
  ozmiObject* copy = ozmiCopyObj(a, sub, nullptr, nullptr, nullptr,
                                 ozmCopyRECORD | ozmCopyCHILDREN | ozmCopyPROPS | ozmCopyFLAGS, &st);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->parent, sub);
  EXPECT_EQ(copy->state, ozmStateOPEN);
  // Just the record is doubled: the copy names the same file as a.
  EXPECT_STREQ(copy->physPath, a->physPath);
  EXPECT_EQ(copy->version, 3);
  EXPECT_NE(ozmiPropFind(copy->props, "P"), nullptr);
  EXPECT_TRUE(copy->flags & ozmFlagDIRTY);
  ASSERT_NE(copy->firstChild, nullptr);
  EXPECT_STREQ(copy->firstChild->name, "kid");
}

// The destination is checked first: a wildcard object is refused, and so is a single file when the
// source is a pattern. Under a directory object the matches go to its path plus the class's
// subdirectory, so x* ends up as dest/sch/x1.sch and dest/sch/x2.sch.
TEST_F(OzmCopyTest, CopyRefChecksItsDestination) {
  for (const char* f : {"x1.sch", "x2.sch", "y.sym"}) Write(P(f), f);
  int st = 0;
  dir_->objType = ozmTypeCOMPOSITE;
  file_->objType = ozmTypePRIMITIVE;
  ozmiAddClassList(&dir_->children, file_, &st);
  ozmi::SetText(&file_->defSubdir, "sch");
  fs::create_directories(P("dest/sch"));
  ozmiObject* source = ozmiNewObj(lib_, file_, "x*", "sch", 0, E("x*.sch").c_str(), -1, &st);
  ozmiObject* dest = ozmiNewObj(lib_, dir_, "dest", nullptr, 0, E("dest").c_str(), -1, &st);
  ozmiObject* wildDest = ozmiNewObj(lib_, wild_, "w", nullptr, 0, E("w").c_str(), -1, &st);
  ozmiObject* plainDest = ozmiNewObj(lib_, file_, "p", "sch", 0, E("p.sch").c_str(), -1, &st);
  EXPECT_EQ(ozmiCopyRef(source, wildDest, 0), ozmStBAD_DEST);
  EXPECT_EQ(ozmiCopyRef(source, plainDest, 0), ozmStBAD_DEST);  // wild into one file
  EXPECT_EQ(ozmiCopyRef(source, dest, 0), 0);
  EXPECT_EQ(ozmiCopies.copies, 2);
  EXPECT_EQ(ozmiCopies.errors, 2);  // the two refusals
  EXPECT_TRUE(fs::exists(P("dest/sch/x1.sch")));
  EXPECT_TRUE(fs::exists(P("dest/sch/x2.sch")));
  EXPECT_FALSE(fs::exists(P("dest/sch/y.sym")));
  // ozmiCopyRef leaves its arguments to the caller after a refusal and after a copy alike, so all
  // four are freed here.
  for (ozmiObject* o : {source, dest, wildDest, plainDest}) ozmiFreeObj(o);
}

}  // namespace
