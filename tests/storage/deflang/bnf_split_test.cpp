// Splitting object reference components and file names.
#include <gtest/gtest.h>

#include <string>

#include "storage/core/records.h"
#include "storage/deflang/bnf_tree.h"

namespace {

struct Parts {
  int result;
  std::string cls, name, modifier;
  int version;
  std::string rest;
};

Parts Split(const std::string& text) {
  static char buf[256];
  text.copy(buf, sizeof buf - 1);
  buf[text.size()] = '\0';
  char* cursor = buf;
  char *cls = nullptr, *name = nullptr, *modifier = nullptr;
  // No case expects 99, so a split that left the version unwritten would fail; a reference without
  // a version must give 0.
  int version = 99;
  Parts p;
  p.result = ozmiSplitRef(&cursor, &cls, &name, &modifier, &version);
  p.cls = cls ? cls : "<none>";
  p.name = name ? name : "<none>";
  p.modifier = modifier ? modifier : "<none>";
  p.version = version;
  p.rest = cursor;
  return p;
}

TEST(OzmiSplitRef, Components) {
  struct Case {
    const char* text;
    Parts want;
  } cases[] = {
      {"SCH:top@sch(3)", {OZMI_LAST_COMPONENT, "SCH", "top", "sch", 3, ""}},
      {"SCH:top@sch(3)\\LIB:x", {0, "SCH", "top", "sch", 3, "LIB:x"}},
      {"plain", {OZMI_LAST_COMPONENT, "<none>", "plain", "<none>", 0, ""}},
      {"name(*)", {OZMI_LAST_COMPONENT, "<none>", "name", "<none>", -1, ""}},
      {"name()", {OZMI_LAST_COMPONENT, "<none>", "name", "<none>", 0, ""}},
      {"a:b:c@m@n(12)", {OZMI_LAST_COMPONENT, "a:b", "c@m", "n", 12, ""}},
      {"name(3", {ozmStPARENTHESES, "<none>", "<none>", "<none>", 0, ""}},
      {"SCH:name)\\x", {ozmStPARENTHESES, "SCH", "<none>", "<none>", 0, "x"}},
      {"", {OZMI_LAST_COMPONENT, "<none>", "", "<none>", 0, ""}},
  };
  // Extra separators stay in the earlier part: "a:b:c@m@n(12)" is cut at the last colon and the
  // last @. After a parenthesis error a class already split off is still reported, and the cursor
  // stands behind the backslash.
  for (const Case& c : cases) {
    Parts got = Split(c.text);
    EXPECT_EQ(got.result, c.want.result) << c.text;
    EXPECT_EQ(got.cls, c.want.cls) << c.text;
    EXPECT_EQ(got.name, c.want.name) << c.text;
    EXPECT_EQ(got.modifier, c.want.modifier) << c.text;
    EXPECT_EQ(got.version, c.want.version) << c.text;
    EXPECT_EQ(got.rest, c.want.rest) << c.text;
  }
  // Walking a whole reference.
  char ref[] = "LIBRARY:work\\SCH:top@sch(2)";
  char* cursor = ref;
  char *cls, *name, *modifier;
  int version;
  EXPECT_EQ(ozmiSplitRef(&cursor, &cls, &name, &modifier, &version), ozmStSUCCESS);
  EXPECT_STREQ(name, "work");
  EXPECT_EQ(ozmiSplitRef(&cursor, &cls, &name, &modifier, &version), OZMI_LAST_COMPONENT);
  EXPECT_STREQ(cls, "SCH");
  EXPECT_EQ(version, 2);
  // A null cursor counts as the end of the walk, with a null name.
  EXPECT_EQ(ozmiSplitRef(nullptr, &cls, &name, &modifier, &version), OZMI_LAST_COMPONENT);
  EXPECT_EQ(name, nullptr);
}

// The last dot decides, even when a backslash follows it.
TEST(BnfSplitExt, StemAndExtension) {
  struct Case {
    const char* name;
    const char* stem;
    const char* ext;
  } cases[] = {{"file.tar.gz", "file.tar", "gz"},
               {"noext", "noext", ""},
               {".hidden", "", "hidden"},
               {"dir.d\\file", "dir", "d\\file"},
               {"end.", "end", ""}};
  for (const Case& c : cases) {
    char stem[32], ext[32];
    ASSERT_EQ(bnfSplitExt(c.name, stem, sizeof stem, ext, sizeof ext), 0) << c.name;
    EXPECT_STREQ(stem, c.stem);
    EXPECT_STREQ(ext, c.ext);
  }
  char stem[4], ext[4];
  EXPECT_EQ(bnfSplitExt(nullptr, stem, 4, ext, 4), -1);
  // Four bytes hold three characters and the terminator, so "long" and "defg" fail while "abc" and
  // "def" just fit.
  EXPECT_EQ(bnfSplitExt("long.name", stem, 4, ext, 4), -1);
  EXPECT_EQ(bnfSplitExt("abc.defg", stem, 4, ext, 4), -1);
  EXPECT_EQ(bnfSplitExt("abc.def", stem, 4, ext, 4), 0);
}

}  // namespace
