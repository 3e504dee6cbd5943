// Path names: composing and splitting, object file names and physical paths,
// reference texts, and the file tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/kzstr.h"
#include "storage/objects/paths.h"
#include "storage/storage_fixture.h"

namespace {

// Building a std::string from a null pointer is undefined, so null becomes a visible text. This
// lets tables state an expected null as "(null)" and lets failure messages print null inputs.
std::string Text(const char* s) { return s ? s : "(null)"; }

}  // namespace

TEST(OzmPaths, Composing) {
  // A trailing separator on the directory is not doubled, and an empty extension brings no dot. A
  // missing name still leaves what surrounds it: ".sch" from the extension alone, "\\lib\\" from
  // the directory alone.
  const struct {
    const char *dir, *name, *ext;
    const char* want;
  } compose[] = {
      {"\\lib", "a", "sch", "\\lib\\a.sch"}, {"\\lib\\", "a", "sch", "\\lib\\a.sch"},
      {"\\lib", "a", "", "\\lib\\a"},        {"", "a", "sch", "a.sch"},
      {nullptr, nullptr, "sch", ".sch"},     {"\\lib", nullptr, nullptr, "\\lib\\"},
  };
  for (const auto& c : compose) EXPECT_EQ(Text(ozmComposePath(c.dir, c.name, c.ext, 0)), c.want);
  // 16000 is the highest version accepted and 16001 gives null. An accepted version leaves no
  // trace in the path.
  EXPECT_STREQ(ozmComposePath("d", "n", "e", 16000), "d\\n.e");
  EXPECT_EQ(ozmComposePath("d", "n", "e", 16001), nullptr);

  // Unlike ozmComposePath, joining with no name leaves no separator at the end: "\\lib" stays
  // "\\lib".
  const struct {
    const char *base, *sub, *name, *ext;
    const char* want;
  } join[] = {
      {"\\lib", "sch", "a", "1", "\\lib\\sch\\a.1"},
      {"\\lib\\", "sch\\", "a", nullptr, "\\lib\\sch\\a"},
      {"\\lib", "sch", "", "", "\\lib\\sch"},
      {"\\lib", "", "", "", "\\lib"},
      {nullptr, nullptr, "a", "b", "a.b"},
  };
  for (const auto& c : join)
    EXPECT_EQ(Text(ozmJoinPath(c.base, c.sub, c.name, c.ext, 0)), c.want);
  EXPECT_EQ(ozmJoinPath("b", "s", "n", "e", 20000), nullptr);

  // Texts far beyond any fixed buffer are built whole.
  const std::string longName(5000, 'n');
  // The length adds up as 2 for "\\d", 1 for the separator, 5000 for the name and 2 for ".x",
  // which is 5005.
  EXPECT_EQ(std::string(ozmComposePath("\\d", longName.c_str(), "x", 0)).size(), 5005u);
}

TEST(OzmPaths, Splitting) {
  char dir[ZV_PATH_MAX], file[OZM_SPLIT_FILE_SIZE];
  EXPECT_EQ(ozmSplitPath("\\lib\\sch\\top.1", dir, file), 0);
  EXPECT_STREQ(dir, "\\lib\\sch");
  EXPECT_STREQ(file, "top.1");
  ozmSplitPath("C:\\lib\\x.y", dir, nullptr);
  EXPECT_STREQ(dir, "C:\\lib");
  // A file name is cut to 32 characters without an error, here from 40. Either output may be null
  // when the caller does not want it.
  ozmSplitPath(("\\d\\" + std::string(40, 'f')).c_str(), nullptr, file);
  EXPECT_EQ(std::string(file), std::string(32, 'f'));
  // dir still holds "C:\\lib" from the earlier call, so the empty text shows that it was cleared
  // and not just left alone.
  ozmSplitPath(std::string(300, 'x').c_str(), dir, file);  // too long to split
  EXPECT_STREQ(dir, "");

  char name[ZV_PATH_MAX], ext[ZV_PATH_MAX];
  int version = -1;
  // The extension starts at the last dot, so "b.c.d" gives "b.c" and "d". A closing bracket pair
  // is taken off even when it holds no number, as in "(x)", and the version is then 0. Brackets
  // elsewhere stay in the name.
  const struct {
    const char* path;
    const char *dir, *name, *ext;
    int version;
  } cases[] = {
      {"\\lib\\sch\\top.sch(3)", "\\lib\\sch", "top", "sch", 3},
      {"\\lib\\top.sch", "\\lib", "top", "sch", 0},
      {"top(12)", "", "top", "", 12},
      {"\\a\\b.c.d(x)", "\\a", "b.c", "d", 0},
      {"\\a\\odd)(.e", "\\a", "odd)(", "e", 0},
      {nullptr, "", "", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ozmSplitRefPath(c.path, dir, name, ext, &version), 0);
    EXPECT_STREQ(dir, c.dir) << Text(c.path);
    EXPECT_STREQ(name, c.name) << Text(c.path);
    EXPECT_STREQ(ext, c.ext) << Text(c.path);
    EXPECT_EQ(version, c.version) << Text(c.path);
  }
}

TEST(OzmPaths, SmallTextTools) {
  // Without the closing partner the status is 12 and the text stays whole. The row with 'a'
  // matches the first character but is no bracket, and gives 1. An empty text is fine with any
  // character.
  const struct {
    const char* text;
    int bracket;
    int status;
    const char* after;
  } brackets[] = {
      {"(abc)", '(', 0, "abc"}, {"[x]", '[', 0, "x"},   {"()", '(', 0, ""},
      {"(abc", '(', 12, "(abc"}, {"(", '(', 12, "("},   {"abc", 'a', 1, "abc"},
      {"", 'x', 0, ""},
  };
  for (const auto& c : brackets) {
    // The function edits its argument, so each row works on a copy. The std::string keeps its old
    // length, which is why the result is read through c_str up to the zero byte.
    std::string text = c.text;
    EXPECT_EQ(ozmStripBrackets(text.data(), c.bracket), c.status) << c.text;
    EXPECT_STREQ(text.c_str(), c.after);
  }
  EXPECT_EQ(ozmStripBrackets(nullptr, '('), 0);

  // A leading ".", ".." or "~" counts only when the name ends there or a separator follows:
  // "..\\name" does, "..name" and "~user" do not. "~." is accepted too.
  const struct {
    const char* path;
    int dot;
  } dots[] = {{".", 1},     {"..", 1},   {"~", 1},    {"~.", 1},    {"..\\name", 1},
              {"..name", 0}, {".x", 0},  {"~user", 0}, {"\\.", 0},  {nullptr, 0}};
  for (const auto& c : dots) EXPECT_EQ(ozmIsDotPath(c.path), c.dot) << Text(c.path);

  // The double separator at the start survives, while the later one shrinks to a single backslash.
  // Forward slashes turn into backslashes, so "b//c" ends as "b\\c". The array must be writable
  // because the cleaning is done in place.
  char path[] = "\\\\srv\\a\\\\b//c";
  EXPECT_EQ(ozmCleanPath(path), 0);
  EXPECT_STREQ(path, "\\\\srv\\a\\b\\c");
  // The return value points at the terminating zero, not at the start of the path.
  EXPECT_EQ(ozmFixSeparators(path), path + std::strlen(path));
  EXPECT_EQ(ozmPathTestHook("x", 3), 0);
}

using OzmObjectPathsTest = StorageTest;

TEST_F(OzmObjectPathsTest, FileNamesFollowTheClass) {
  int st = -1;
  // The defaults are used only where the caller passes null: "Top" and "1" win over them, two
  // nulls give "default.sch".
  ozmi::SetText(&file_->defName, "default");
  ozmi::SetText(&file_->defModifier, "sch");
  EXPECT_STREQ(ozmObjFileName(lib_, file_, "Top", "1", 0, &st), "Top.1");
  EXPECT_STREQ(ozmObjFileName(lib_, file_, nullptr, nullptr, 0, &st), "default.sch");
  // With this flag the missing name comes from the parent, "Lib", while the missing modifier still
  // comes from the class.
  file_->flags |= ozmFlagRELNAME;
  EXPECT_STREQ(ozmObjFileName(lib_, file_, nullptr, nullptr, 0, &st), "Lib.sch");
  file_->flags |= ozmFlagUPCASE | ozmFlagDNCASE;  // upper case wins
  EXPECT_STREQ(ozmObjFileName(lib_, file_, "Top", "Sch", 0, &st), "TOP.SCH");
  EXPECT_STREQ(file_->defModifier, "sch");  // class texts are never changed
  file_->flags &= ~ozmFlagUPCASE;
  EXPECT_STREQ(ozmObjFileName(lib_, file_, "Top", "Sch", 0, &st), "top.sch");

  // The limit of 255 applies to the name and the modifier separately, each with its own status.
  // The accepted name makes 257 characters together with ".x", so the whole is not held to 255.
  const std::string n255(255, 'n'), n256(256, 'n');
  EXPECT_NE(ozmObjFileName(lib_, file_, n255.c_str(), "x", 0, &st), nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(ozmObjFileName(lib_, file_, n256.c_str(), "x", 0, &st), nullptr);
  EXPECT_EQ(st, ozmStNAME_TOO_LONG);
  EXPECT_EQ(ozmObjFileName(lib_, file_, "x", n256.c_str(), 0, &st), nullptr);
  EXPECT_EQ(st, ozmStEXT_TOO_LONG);
  EXPECT_EQ(ozmObjFileName(lib_, nullptr, "x", "y", 0, &st), nullptr);
  EXPECT_EQ(st, ozmStBAD_CLASS);
}

TEST_F(OzmObjectPathsTest, PhysicalPathsFollowTheRule) {
  int st = -1;
  ozmi::SetText(&file_->defSubdir, "sch");
  ozmiObject* d = Child(lib_, dir_, "d");
  // d and its parent lib_ get different paths, so that the parent and grandparent rules give
  // different results.
  ozmi::SetText(&d->physPath, "\\work\\lib");
  ozmi::SetText(&lib_->physPath, "\\work");

  // Rule 0 gives no path at all. With no parent, or under the absolute rule, the result starts at
  // the class's subdirectory, "sch\\a.1".
  const struct {
    int rule;
    ozmiObject* parent;
    const char* want;
  } cases[] = {
      {0, d, "(null)"},
      {ozmRelPathPARENT, d, "\\work\\lib\\sch\\a.1"},
      {ozmRelPathGRANDPARENT, d, "\\work\\sch\\a.1"},
      {ozmRelPathPARENT, nullptr, "sch\\a.1"},
      {ozmRelPathABSOLUTE, d, "sch\\a.1"},
  };
  for (const auto& c : cases) {
    file_->relPath = c.rule;
    EXPECT_EQ(Text(ozmObjPhysPath(c.parent, file_, "a", "1", 0, &st)), c.want) << c.rule;
  }
  file_->relPath = ozmRelPathPARENT;
  // The result is not null although the name was refused, so a caller has to look at st to notice
  // the failure.
  EXPECT_STREQ(ozmObjPhysPath(d, file_, std::string(300, 'n').c_str(), "1", 0, &st),
               "\\work\\lib\\sch");  // no file name: the directory alone
  EXPECT_EQ(st, ozmStNAME_TOO_LONG);
  EXPECT_EQ(ozmObjPhysPath(d, file_, "a", "1", 16001, &st), nullptr);
  file_->physType = ozmPhysTypePSEUDO;
  EXPECT_EQ(ozmObjPhysPath(d, file_, "a", "1", 0, &st), nullptr);
}

TEST_F(OzmObjectPathsTest, ReferenceTextsRunFromTheRoot) {
  ozmiObject* d = Child(lib_, dir_, "proj");
  ozmiObject* f = Child(d, file_, "top", "sch", 2);
  int st = -1;
  // The text is allocated for the caller and must be released with qStringFree. Terms run from the
  // master down as class:name, and @modifier and (version) appear only where the object has them.
  char* text = ozmRefText(f, &st);
  EXPECT_EQ(st, 0);
  EXPECT_STREQ(text, "\\ozmClassMASTERDB:ozmMasterHXLN\\ozmClassDATABASE:Lib\\DIRECTORY:proj"
                     "\\FILE:top@sch(2)");
  qStringFree(text);
  EXPECT_EQ(ozmRefText(reinterpret_cast<ozmiObject*>(file_), &st), nullptr);
  EXPECT_EQ(st, ozmStBAD_HANDLE);

  // More than 256 levels: status 1. Deep texts beyond 512 bytes come whole.
  ozmiObject* deep = d;
  // The 300 new levels come on top of d, Lib and the root, which makes 303 and exceeds the limit.
  for (int i = 0; i < 300; ++i) deep = Child(deep, dir_, "level");
  EXPECT_EQ(ozmRefText(deep, &st), nullptr);
  EXPECT_EQ(st, ozmStINTERNAL);
  ozmiObject* at250 = deep;
  // Going up 50 leaves 253 levels, just inside the limit. The 250 terms "\\DIRECTORY:level" of 16
  // characters alone make 4000, far beyond 512.
  for (int i = 0; i < 50; ++i) at250 = at250->parent;
  text = ozmRefText(at250, &st);
  ASSERT_NE(text, nullptr);
  EXPECT_GT(std::strlen(text), 512u);
  qStringFree(text);
}

TEST_F(OzmObjectPathsTest, FileTests) {
  const std::string dir = Temp();
  // The length is passed explicitly because the contents include a zero byte, at which a plain
  // literal would end.
  Write(dir + "/a.bin", std::string("ab\0cd", 5));
  Write(dir + "/b.bin", std::string("ab\0xy", 5));  // differs after a zero byte
  Write(dir + "/c.bin", std::string("ab\0cd", 5));
  const std::string e = Engine(dir);

  char buffer[ZV_PATH_MAX];
  EXPECT_EQ(ozmFullPathStatus((e + "\\a.bin").c_str(), buffer, ozmPhysTypeFILE), 0);
  EXPECT_EQ(std::string(buffer), e + "\\a.bin");
  EXPECT_EQ(ozmFullPathStatus(e.c_str(), buffer, ozmPhysTypeDIR), 0);
  EXPECT_EQ(ozmFullPathStatus((e + "\\none").c_str(), buffer, ozmPhysTypeFILE), ozmStNO_OBJECT);
  EXPECT_EQ(ozmFullPathStatus(e.c_str(), buffer, ozmPhysTypeMEGA), ozmStINTERNAL);
  // An empty path answers 0 as well and empties the buffer, so status 0 alone does not prove that
  // something exists.
  EXPECT_EQ(ozmFullPathStatus("", buffer, ozmPhysTypeFILE), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(ozmPathIsKind((e + "\\A.BIN").c_str(), ozmPhysTypeFILE), 1);  // any case
  EXPECT_EQ(ozmPathIsKind(e.c_str(), ozmPhysTypeFILE), 0);

  int st = 0;
  // Both outcomes return an open stream, and the status tells them apart: ozmStNO_OBJECT means the
  // file was created, ozmStALREADY_EXISTS that it was there. Only a null result means failure.
  FILE* created = ozmOpenOrCreate((e + "\\new.txt").c_str(), &st);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(st, ozmStNO_OBJECT);
  std::fclose(created);
  FILE* opened = ozmOpenOrCreate((e + "\\new.txt").c_str(), &st);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(st, ozmStALREADY_EXISTS);
  std::fclose(opened);
  EXPECT_EQ(ozmOpenOrCreate(nullptr, &st), nullptr);
  EXPECT_EQ(st, ozmStFILE_OPEN);

  ozmiObject* fa = Child(lib_, file_, "a");
  ozmiObject* fb = Child(lib_, file_, "b");
  ozmiObject* fc = Child(lib_, file_, "c");
  ozmi::SetText(&fa->physPath, (e + "\\a.bin").c_str());
  ozmi::SetText(&fb->physPath, (e + "\\b.bin").c_str());
  ozmi::SetText(&fc->physPath, (e + "\\c.bin").c_str());
  // As with memcmp, 0 means equal and 1 means different or not comparable, as with lib_.
  EXPECT_EQ(ozmSameFileContents(fa, fc), 0);
  EXPECT_EQ(ozmSameFileContents(fa, fb), 1);
  EXPECT_EQ(ozmSameFileContents(fa, lib_), 1);

  // ozmResolvePath replaces the text behind this pointer, so it has to start as an allocated
  // string. The test frees whatever is there at the end.
  char* owned = kzStringDup("old");
  EXPECT_EQ(ozmResolvePath((e + "\\.\\a.bin").c_str(), ozmPhysTypeFILE, &owned), 0);
  EXPECT_EQ(std::string(owned), e + "\\a.bin");
  // A path that leads to nothing is handed back as it was, with status 0.
  EXPECT_EQ(ozmResolvePath("missing", ozmPhysTypeFILE, &owned), 0);
  EXPECT_STREQ(owned, "missing");
  EXPECT_EQ(ozmResolvePath("x", ozmPhysTypePSEUDO, &owned), ozmStFAILURE);
  qStringFree(owned);

  ozmi::SetText(&fa->physPath, (e + "\\.\\a.bin").c_str());
  // The object's own physPath is rewritten, and the "." step disappears from it.
  EXPECT_EQ(ozmObjFullPath(fa), 0);
  EXPECT_EQ(std::string(fa->physPath), e + "\\a.bin");
}
