// Small helpers of the model: library names, file names, lines, blanks,
// sheet names and the occurrence queries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/sheet_name.h"
#include "model/core/text_lines.h"
#include "model/model_fixture.h"
#include "model/names/lib_names.h"
#include "model/texts/occurrence.h"
#include "runtime/kzmem.h"
#include "runtime/kzstr.h"

using model_test::Utils;

TEST(LibNames, Merge) {
  struct Case {
    const char* lib;
    const char* name;
    const char* merged;
  };
  // A library already in the name wins over the one passed. An empty or null library adds no
  // colon, but a null name still leaves the prefix "lib:".
  const Case cases[] = {{"lib", "nand", "lib:nand"}, {"lib", "other:nand", "other:nand"},
                        {"", "nand", "nand"},        {nullptr, "nand", "nand"},
                        {"lib", nullptr, "lib:"}};
  for (const Case& c : cases) {
    char* m = q_merge_lib_comp(c.lib, c.name);
    EXPECT_STREQ(m, c.merged);
    // The result is a string of its own in every case, even when it equals the name, so it is
    // released each time.
    qStringFree(m);
  }
}

TEST(LibNames, Split) {
  // A writable array, not a literal: the split returns the library and leaves the rest in the
  // buffer itself. Leading blanks are dropped.
  char text[] = "  lib:nand";
  EXPECT_STREQ(q_split_lib_comp(text), "lib");
  EXPECT_STREQ(text, "nand");
  char plain[] = "nand";
  EXPECT_STREQ(q_split_lib_comp(plain), "");
  EXPECT_STREQ(plain, "nand");
  // Only the first colon splits; later ones stay in the name.
  char two[] = "a:b:c";
  EXPECT_STREQ(q_split_lib_comp(two), "a");
  EXPECT_STREQ(two, "b:c");
  EXPECT_STREQ(q_split_lib_comp(nullptr), "");
}

TEST(LibNames, MakeFileName) {
  char out[256];
  EXPECT_EQ(qjMakeFileName(out, nullptr, "dir", "a", "txt"), 0);
  EXPECT_STREQ(out, "dir\\a.txt");
  // Blanks around the parts are trimmed, a missing drive colon is added and a backslash already
  // there is not doubled.
  EXPECT_EQ(qjMakeFileName(out, "C", " dir\\ ", " a ", "sch"), 0);
  EXPECT_STREQ(out, "C:dir\\a.sch");
  // An empty extension adds no dot, just as an empty directory adds no backslash.
  EXPECT_EQ(qjMakeFileName(out, "C:", "", "a", ""), 0);
  EXPECT_STREQ(out, "C:a");
  EXPECT_EQ(qjMakeFileName(out, nullptr, "dir", "", "txt"), 0);  // no base: no extension
  EXPECT_STREQ(out, "dir\\");
  // A marker that shows whether a failing call writes to the buffer.
  std::strcpy(out, "untouched");
  const std::string longDir(250, 'd');
  // 250 for the directory, 1 backslash, 2 for the base, a dot and 1 for the extension make 255,
  // one more than fits.
  EXPECT_EQ(qjMakeFileName(out, nullptr, longDir.c_str(), "ab", "x"), 2);
  EXPECT_STREQ(out, "untouched");
  // 250 + 1 + 3 = 254. The null extension adds nothing.
  EXPECT_EQ(qjMakeFileName(out, nullptr, longDir.c_str(), "abc", nullptr), 0);  // exactly 254
  EXPECT_EQ(std::strlen(out), 254u);
}

TEST(TextLines, GetLine) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("first\r\nsecond line that is long\nlast", f);
  std::rewind(f);
  // Room for 7 characters and the terminator, so the 24 characters of the second line arrive as 7,
  // 7, 7 and 3.
  char buf[8];
  // The carriage return goes together with the line feed.
  EXPECT_STREQ(q_getline(buf, sizeof buf, f), "first");
  EXPECT_STREQ(q_getline(buf, sizeof buf, f), "second ");  // at most size - 1
  EXPECT_STREQ(q_getline(buf, sizeof buf, f), "line th");
  EXPECT_STREQ(q_getline(buf, sizeof buf, f), "at is l");
  EXPECT_STREQ(q_getline(buf, sizeof buf, f), "ong");
  // The last line counts although no line feed ends it; only the next call returns null.
  EXPECT_STREQ(q_getline(buf, sizeof buf, f), "last");
  EXPECT_EQ(q_getline(buf, sizeof buf, f), nullptr);
  EXPECT_EQ(q_getline(buf, 0, f), nullptr);
  std::fclose(f);
}

TEST(TextLines, TrimBlanks) {
  struct Case {
    const char* in;
    const char* out;
    bool changed;
  };
  // Spaces, tabs and carriage returns are cut at both ends, inner ones stay. A text of blanks
  // alone is left as it is, and a line feed is not a blank, so "x\n" is unchanged.
  const Case cases[] = {{"", "", false},          {" \t\r", " \t\r", false}, {"abc", "abc", false},
                        {" a b\t", "a b", true}, {"\rx", "x", true},        {"x\n", "x\n", false}};
  for (const Case& c : cases) {
    std::string s = c.in;
    EXPECT_EQ(TrimBlanks(s), c.changed) << c.in;
    EXPECT_EQ(s, c.out);
  }
}

TEST(SheetNames, NumbersAndNames) {
  Qrl::SheetName empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_STREQ(static_cast<const char*>(empty), "");
  EXPECT_EQ(empty.__Number(), 0);

  Qrl::SheetName three(3);
  EXPECT_STREQ(static_cast<const char*>(three), "3");
  // __Number() returns a reference. The text was already read as "3", so that earlier text must
  // not be kept after the write.
  three.__Number() = 12;
  EXPECT_STREQ(static_cast<const char*>(three), "12");

  Qrl::SheetName named("7b");
  EXPECT_STREQ(static_cast<const char*>(named), "7b");
  // The number comes from the leading digits while the text stays whole: "7b" gives 7, " -4" gives
  // -4, and "main" gives 0.
  EXPECT_EQ(named.__Number(), 7);
  Qrl::SheetName copy = named;
  EXPECT_EQ(copy.__Number(), 7);
  EXPECT_EQ(Qrl::SheetName("main").__Number(), 0);
  EXPECT_EQ(Qrl::SheetName(" -4").__Number(), -4);
}

namespace {
class Occurrence : public model_test::Model {};
}  // namespace

TEST_F(Occurrence, ModeAliasesAndItems) {
  EXPECT_EQ(qjHatModeOn(), 1);
  HatString* item = qjHatAllocStringItem();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text, nullptr);
  kzMemFree(item);
  HopInfo* head = qjHopAllocInfoItem();
  ASSERT_NE(head, nullptr);
  head->name = kzStringDup("DATE");
  head->value = kzStringDup("today");
  // Both items are made while the mode is on, because the allocator returns null once it is off.
  // This one keeps its name and value null, which the release below must accept.
  head->next = qjHopAllocInfoItem();
  qjHatState().project = 0;
  EXPECT_EQ(qjHatModeOn(), 0);
  EXPECT_EQ(qjBlockUnLockOatFile(nullptr), 0);
  EXPECT_EQ(qjHopAllocInfoItem(), nullptr);
  qjHopFreeInfoList(&head);  // freed whatever the mode
  EXPECT_EQ(head, nullptr);
  qjHatState().project = 1;
  // The project flag is back on, so this setting alone now turns the mode off: both are needed.
  Utils().SetIntValue("HATS", 0);
  EXPECT_EQ(qjHatModeOn(), 0);
  EXPECT_EQ(qjHatAllocStringItem(), nullptr);
  EXPECT_EQ(qjGetOatTime("any"), -1);

  struct Case {
    const char* a;
    const char* b;
    int result;
  };
  // The result says equal or different, not which comes first. Letter case is ignored, null equals
  // an empty alias, and a mere prefix such as "AB" of "ABC" differs.
  const Case cases[] = {{nullptr, nullptr, 0}, {nullptr, "", 0}, {"", nullptr, 0},   {"ABC", "abc", 0},
                        {"ABC", "ABD", 1},     {nullptr, "A", 1}, {"AB", "ABC", 1}};
  for (const Case& c : cases) EXPECT_EQ(qjCompareAlias(c.a, c.b), c.result);

  // The mode is still off from above; the queries for loaded sheets answer regardless.
  block* sheet1 = new block(KIND_SCHEMATIC);
  sheet1->SetNameOwned(kzStringDup("Top"));
  qjBlockAddToDTBlockList(sheet1);
  EXPECT_EQ(qjLoadedSheetExists("TOP", nullptr), 1);
  // The block has no library, so it matches a null library but not a named one.
  EXPECT_EQ(qjLoadedSheetExists("TOP", "lib"), 0);
  EXPECT_EQ(qjLoadedOtherSheetExists("TOP", nullptr), 0);  // sheet 1 is skipped
  sheet1->SetSheetName(Qrl::SheetName(2));
  // Now that its sheet is 2, the same block counts as another sheet; an empty library works like
  // null.
  EXPECT_EQ(qjLoadedOtherSheetExists("top", ""), 1);
  qjBlockRemoveFromDTBlockList(sheet1);
  EXPECT_EQ(qjLoadedSheetExists("Top", nullptr), 0);
}
